#pragma once

// The screen stream's own connection to the desktop host: its port and the packets the host sends
// on it. Each stream frame (a 4-byte big-endian length and the payload, as on the control link)
// carries one packet from the host; the phone answers with framed messages (screenStart,
// screenKeyframe) on the same connection.

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>
#include <variant>

namespace ScreenWire {

// Beside the control port 47800 and the motion port 47801; the same TLS parameters as the control link.
inline constexpr quint16 port = 47802;

// Type 1: the encoder's parameters, before the first frame and whenever they change. Width and
// height are the 32-bit unsigned values of the wire, widened so they are never negative.
struct Format {
    std::int64_t width = 0;
    std::int64_t height = 0;
    QByteArray sps;   // one NAL unit, without start code or length prefix
    QByteArray pps;
    friend bool operator==(const Format &, const Format &) = default;
};

// Type 2: one access unit, each NAL unit behind its 4-byte big-endian length.
struct Frame {
    bool keyframe = false;   // decoding can start here
    QByteArray data;
    friend bool operator==(const Frame &, const Frame &) = default;
};

using Packet = std::variant<Format, Frame>;

// The packet in one frame's payload, or none for a payload too short for what it declares or of
// an unknown type (the caller skips it and goes on).
std::optional<Packet> parse(QByteArrayView payload);

// The big-endian value of the two bytes at offset; the caller makes sure both exist.
quint16 readUInt16(QByteArrayView bytes, qsizetype offset);

} // namespace ScreenWire
