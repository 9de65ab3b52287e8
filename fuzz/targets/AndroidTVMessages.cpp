// What an Android TV (or anything at its ports) sends: the varint-framed stream under any chunking
// yields exactly what a plain walk over it finds, and every message either fails to parse or
// parses to fields that write and read back the same, and to a reply or event without fault.
//
// Input: one byte of chunking seed, then the stream.

#include "FuzzTarget.h"

#include "Frames.h"

#include "Kelvor/tv/AndroidTVMessages.h"
#include "Kelvor/tv/ProtoStream.h"

#include <vector>

namespace {

struct Walk {
    std::vector<QByteArray> messages;
    bool corrupt = false;
};

// Prefix by prefix over the whole stream: a varint of at most 5 bytes, then that many bytes.
Walk walk(QByteArrayView stream)
{
    Walk result;
    qsizetype at = 0;
    for (;;) {
        quint64 length = 0;
        int used = 0;
        bool complete = false;
        while (used < ProtoStream::maxPrefixBytes && at + used < stream.size()) {
            const auto byte = quint8(stream[at + used]);
            length |= quint64(byte & 0x7F) << (7 * used);
            ++used;
            if (!(byte & 0x80)) {
                complete = true;
                break;
            }
        }
        if (!complete) {
            result.corrupt = used == ProtoStream::maxPrefixBytes;
            return result;
        }
        if (length > quint64(ProtoStream::maxMessageLength)) {
            result.corrupt = true;
            return result;
        }
        if (stream.size() - at - used < qsizetype(length))
            return result;
        result.messages.emplace_back(stream.data() + at + used, qsizetype(length));
        at += used + qsizetype(length);
    }
}

void checkMessage(const QByteArray &message)
{
    parsePairingReply(message);
    parseRemoteMessage(message);
    const auto fields = ProtoStream::parse(message);
    if (!fields)
        return;
    QByteArray rewritten;
    for (const auto &[number, value] : fields->varints)
        ProtoStream::varintField(number, value, rewritten);
    for (const auto &[number, bytes] : fields->bytes)
        ProtoStream::field(number, bytes, rewritten);
    const auto again = ProtoStream::parse(rewritten);
    FUZZ_CHECK(again.has_value());
    if (again)
        FUZZ_CHECK(again->varints == fields->varints && again->bytes == fields->bytes);
}

} // namespace

KELVOR_FUZZ_TARGET(AndroidTVMessages)
{
    if (size == 0)
        return;
    const QByteArrayView stream(data + 1, qsizetype(size - 1));
    const Walk expected = walk(stream);

    ProtoStream reader;
    const std::vector<QByteArray> got = fuzz::readInChunks(reader, stream, data[0]);
    FUZZ_CHECK(got == expected.messages);
    FUZZ_CHECK(reader.isCorrupt() == expected.corrupt);
    for (const QByteArray &message : got)
        checkMessage(message);
}
