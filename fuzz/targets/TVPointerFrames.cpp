// What the TV's pointer app sends once the handshake is done: 2-byte-length frames, sealed. Under
// any chunking the frames come out as a plain walk finds them; only the app's own sealed frames
// open, each in its turn and unchanged, and whatever opens reads as an event without fault.
//
// Input: one byte of chunking seed, then records of a kind byte and a 2-byte length: kind 0 raw
// bytes, 1 a frame of those bytes, 2 a frame the app seals.

#include "FuzzTarget.h"

#include "Frames.h"

#include "Kelvor/tv/TVCursorWire.h"

#include <QtEndian>

#include <vector>

using namespace TVCursorWire;

namespace {

const QByteArray tvToPhone(32, '\x55');

struct Stream {
    QByteArray bytes;
    std::vector<QByteArray> sealedPlaintexts;   // in the order the app sealed them
};

Stream streamOf(const std::uint8_t *data, std::size_t size)
{
    Sealer app(tvToPhone);
    Stream stream;
    fuzz::forEachRecord(data, size, 1, [&](int kind, QByteArrayView payload) {
        if (kind == 0) {
            stream.bytes += payload;
        } else if (kind == 1) {
            char header[2];
            qToBigEndian(quint16(payload.size()), header);
            stream.bytes += QByteArrayView(header, 2);
            stream.bytes += payload;
        } else if (const auto frame = app.sealPlaintext(payload)) {
            stream.bytes += *frame;
            stream.sealedPlaintexts.push_back(payload.toByteArray());
        }
    });
    return stream;
}

std::vector<QByteArray> walk(QByteArrayView bytes)
{
    std::vector<QByteArray> bodies;
    qsizetype at = 0;
    while (bytes.size() - at >= 2) {
        const qsizetype length = qFromBigEndian<quint16>(bytes.data() + at);
        if (bytes.size() - at - 2 < length)
            break;
        bodies.emplace_back(bytes.data() + at + 2, length);
        at += 2 + length;
    }
    return bodies;
}

} // namespace

KELVOR_FUZZ_TARGET(TVPointerFrames)
{
    if (size == 0)
        return;
    const Stream stream = streamOf(data, size);

    // As the link reads: everything received so far in one buffer, whole frames taken off its front.
    struct {
        QByteArray buffer;
        void append(QByteArrayView bytes) { buffer += bytes; }
        std::optional<QByteArray> next() { return takeFrame(buffer); }
    } reader;
    const std::vector<QByteArray> bodies = fuzz::readInChunks(reader, stream.bytes, data[0]);
    FUZZ_CHECK(reader.buffer.size() < 2 + maximumBodySize);
    FUZZ_CHECK(bodies == walk(stream.bytes));

    Opener phone(tvToPhone);
    for (const QByteArray &body : bodies) {
        const quint64 before = phone.counter();
        const auto plaintext = phone.open(body);
        if (!plaintext) {
            FUZZ_CHECK(phone.counter() == before);
            continue;
        }
        FUZZ_CHECK(before < stream.sealedPlaintexts.size() && *plaintext == stream.sealedPlaintexts[before]);
        readEvent(*plaintext);
    }
}
