#include "Kelvor/client/ScreenWire.h"

#include <QtEndian>

namespace ScreenWire {
namespace {

constexpr char formatType = 1;
constexpr char frameType = 2;
constexpr qsizetype formatHeader = 11;   // type, width, height, spsLen

} // namespace

quint16 readUInt16(QByteArrayView bytes, qsizetype offset)
{
    return qFromBigEndian<quint16>(bytes.data() + offset);
}

std::optional<Packet> parse(QByteArrayView payload)
{
    if (payload.isEmpty())
        return std::nullopt;
    switch (payload.front()) {
    case frameType:
        if (payload.size() < 2)
            return std::nullopt;
        // Only bit 0 of the flags counts; the rest, even when empty, is the access unit.
        return Frame{(payload[1] & 1) != 0, payload.sliced(2).toByteArray()};
    case formatType: {
        if (payload.size() < formatHeader)
            return std::nullopt;
        const qsizetype spsLength = readUInt16(payload, 9);
        if (payload.size() < formatHeader + 2 + spsLength)
            return std::nullopt;
        const qsizetype ppsLength = readUInt16(payload, formatHeader + spsLength);
        if (payload.size() < formatHeader + 2 + spsLength + ppsLength)
            return std::nullopt;
        Format format;
        format.width = qFromBigEndian<quint32>(payload.data() + 1);
        format.height = qFromBigEndian<quint32>(payload.data() + 5);
        format.sps = payload.sliced(formatHeader, spsLength).toByteArray();
        format.pps = payload.sliced(formatHeader + 2 + spsLength, ppsLength).toByteArray();
        return format;   // anything after the picture parameter set is ignored
    }
    default:
        return std::nullopt;
    }
}

} // namespace ScreenWire
