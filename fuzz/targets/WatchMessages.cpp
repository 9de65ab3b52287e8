// What a watch sends to kelvor, and what kelvor tells a watch: the watch connection's frames under
// any chunking come out as a plain walk finds them, and the stream turns corrupt exactly where a
// header announces an empty frame or more than the phone takes. Each dictionary reads as at most
// one command whose numbers are finite; each data message stands for a dictionary exactly when it
// has 9 bytes or more and kind 1 or 2, and moves by its floats when they are finite; a context's
// device list keeps only rows that name an id and a name.
//
// Input: one byte of chunking seed, then records of a kind byte and a 2-byte length: kind 0 raw
// bytes, 1 a dictionary-message frame of those bytes, 2 a data-message frame of those bytes.

#include "FuzzTarget.h"

#include "Frames.h"

#include "Kelvor/app/WatchBridge.h"
#include "KelvorWatch/WatchLink.h"
#include "platform/WatchFrames.h"
#include "platform/WatchSession.h"

#include <QJsonArray>

#include <cmath>

namespace {

constexpr qsizetype limit = WatchSession::maxMessageFrame;

bool finite(const WatchCommand &command)
{
    if (const auto *move = std::get_if<WatchCommands::Move>(&command))
        return std::isfinite(move->dx) && std::isfinite(move->dy);
    if (const auto *scroll = std::get_if<WatchCommands::Scroll>(&command))
        return std::isfinite(scroll->dy);
    return true;
}

void checkDictionary(const QJsonObject &message)
{
    FUZZ_CHECK(finite(WatchBridge::command(message)));
    // The same object read as a context by the watch.
    const QJsonValue rows = message.value(u"devices"_qs);
    if (const auto devices = WatchLink::devicesFrom(rows)) {
        FUZZ_CHECK(rows.isArray() && qsizetype(devices->size()) <= rows.toArray().size());
        for (const auto &device : *devices)
            FUZZ_CHECK(!device.symbol.isNull());
    }
}

void checkData(const QByteArray &data)
{
    const auto dictionary = WatchBridge::dictionaryFromData(data);
    const bool known = data.size() >= 9 && (data[0] == 1 || data[0] == 2);
    FUZZ_CHECK(dictionary.has_value() == known);
    if (!dictionary)
        return;
    const WatchCommand command = WatchBridge::command(*dictionary);
    FUZZ_CHECK(finite(command));
    const double x = WatchBridge::readFloat(data, 1);
    const double y = WatchBridge::readFloat(data, 5);
    if (data[0] == 1 && std::isfinite(x) && std::isfinite(y))
        FUZZ_CHECK((command == WatchCommand{WatchCommands::Move{x, y}}));
    else if (data[0] == 2 && std::isfinite(y))
        FUZZ_CHECK((command == WatchCommand{WatchCommands::Scroll{y}}));
    else
        FUZZ_CHECK(std::holds_alternative<WatchCommands::None>(command));
}

} // namespace

KELVOR_FUZZ_TARGET(WatchMessages)
{
    if (size == 0)
        return;
    QByteArray stream;
    fuzz::forEachRecord(data, size, 1, [&](int kind, QByteArrayView payload) {
        if (kind == 0)
            stream += payload;
        else if (const auto frame = WatchFrames::encode(kind == 1 ? WatchFrames::Kind::message : WatchFrames::Kind::data,
                                                        payload, limit))
            stream += *frame;
    });

    struct {
        WatchFrames::Reader frames{limit};
        void append(QByteArrayView bytes) { frames.append(bytes); }
        std::optional<QByteArray> next()
        {
            const auto frame = frames.next();
            return frame ? std::optional(char(frame->kind) + frame->payload) : std::nullopt;
        }
    } reader;
    const std::vector<QByteArray> frames = fuzz::readInChunks(reader, stream, data[0]);
    // A frame's payload there is its channel byte followed by what the channel carries.
    const fuzz::Frames expected = fuzz::walkFrames(stream, quint32(limit), 1);
    FUZZ_CHECK(frames == expected.payloads);
    FUZZ_CHECK(reader.frames.isCorrupt() == expected.corrupt);

    for (const QByteArray &frame : frames) {
        const QByteArray payload = frame.sliced(1);
        if (quint8(frame[0]) == quint8(WatchFrames::Kind::message)) {
            if (const auto message = WatchFrames::dictionary(payload))
                checkDictionary(*message);
        } else if (quint8(frame[0]) == quint8(WatchFrames::Kind::data)) {
            checkData(payload);
        }
    }
}
