// The screen stream's packets, one frame payload each: whatever the bytes, a packet is refused or
// holds exactly what its declared lengths cover.

#include "FuzzTarget.h"

#include "Kelvor/client/ScreenWire.h"

#include <QtEndian>

KELVOR_FUZZ_TARGET(ScreenPackets)
{
    const QByteArrayView payload(data, qsizetype(size));
    const auto packet = ScreenWire::parse(payload);
    if (!packet) {
        FUZZ_CHECK(payload.isEmpty() || payload.front() != 2 || payload.size() < 2);
        return;
    }
    if (const auto *frame = std::get_if<ScreenWire::Frame>(&*packet)) {
        FUZZ_CHECK(payload.front() == 2);
        FUZZ_CHECK(frame->keyframe == ((payload[1] & 1) != 0));
        FUZZ_CHECK(frame->data == payload.sliced(2));
        return;
    }
    const auto &format = std::get<ScreenWire::Format>(*packet);
    FUZZ_CHECK(payload.front() == 1);
    FUZZ_CHECK(format.width >= 0 && format.width == qFromBigEndian<quint32>(data + 1));
    FUZZ_CHECK(format.height >= 0 && format.height == qFromBigEndian<quint32>(data + 5));
    // The parameter sets lie where their lengths say, inside the payload.
    const qsizetype spsAt = 11;
    const qsizetype ppsAt = spsAt + format.sps.size() + 2;
    FUZZ_CHECK(ppsAt + format.pps.size() <= payload.size());
    FUZZ_CHECK(ScreenWire::readUInt16(payload, 9) == format.sps.size());
    FUZZ_CHECK(ScreenWire::readUInt16(payload, ppsAt - 2) == format.pps.size());
    FUZZ_CHECK(payload.sliced(spsAt, format.sps.size()) == format.sps);
    FUZZ_CHECK(payload.sliced(ppsAt, format.pps.size()) == format.pps);
}
