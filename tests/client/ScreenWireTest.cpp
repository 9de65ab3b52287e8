/*
 * Feeds hand-built byte strings to ScreenWire::parse and compares each result with an expected
 * optional Packet, where an empty optional means the payload was refused. A first byte of 1 leads
 * to a Format and 2 to a Frame. The 16-bit reader and the port number are checked apart from that,
 * directly.
 */
#include "Kelvor/client/ScreenWire.h"
#include "ScreenTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using screentest::bytes;
using ScreenWire::Format;
using ScreenWire::Frame;
using ScreenWire::Packet;

TEST(ScreenWire, ParsesThePacketsItAcceptsAndNothingElse)
{
    struct Case {
        const char *name;
        QByteArray payload;
        std::optional<Packet> expected;
    };
    const QByteArray sps = bytes({0x67, 0x42, 0xc0, 0x1e});
    const QByteArray pps = bytes({0x68, 0xce, 0x3c, 0x80});
    // After the type byte come width and height, four bytes each, high byte first: 00 00 07 80 is
    // 7 * 256 + 128 = 1920, and 00 00 04 38 is 4 * 256 + 56 = 1080.
    const QByteArray format1080 = bytes({1, 0, 0, 7, 0x80, 0, 0, 4, 0x38});
    // The high byte of both lengths is fixed at 0, so this serves sets of up to 255 bytes.
    const auto formatWith = [&](QByteArray s, QByteArray p) {
        return format1080 + bytes({0, int(s.size())}) + s + bytes({0, int(p.size())}) + p;
    };
    // In the spsLen case, 9 bytes from offset 11 end at 20 of 21, leaving one byte where ppsLen
    // needs two. In the ppsLen case, 17 + 5 = 22 passes the end.
    const Case cases[] = {
        {"empty payload", {}, std::nullopt},
        {"11 bytes: no room for ppsLen", bytes({1, 0, 0, 7, 0x80, 0, 0, 4, 0x38, 0, 0}), std::nullopt},
        {"13 bytes: 1920 x 1080 with empty parameter sets", bytes({1, 0, 0, 7, 0x80, 0, 0, 4, 0x38, 0, 0, 0, 0}),
         Format{1920, 1080, {}, {}}},
        {"shorter than the 11-byte header", bytes({1, 0, 0, 7, 0x80, 0, 0, 4, 0x38, 0}), std::nullopt},
        {"parameter sets", formatWith(sps, pps), Format{1920, 1080, sps, pps}},
        {"extra bytes after the picture parameter set are ignored", formatWith(sps, pps) + "trailing",
         Format{1920, 1080, sps, pps}},
        {"spsLen past the end", format1080 + bytes({0, 9}) + sps + bytes({0, 4}) + pps, std::nullopt},
        {"ppsLen past the end", format1080 + bytes({0, 4}) + sps + bytes({0, 5}) + pps, std::nullopt},
        {"width FF FF FF FF is 4294967295, not -1",
         bytes({1, 0xff, 0xff, 0xff, 0xff, 0x80, 0, 0, 1, 0, 0, 0, 0}), Format{4294967295LL, 0x80000001LL, {}, {}}},
        {"keyframe with data", bytes({2, 1, 0, 0, 0, 1, 0x65}), Frame{true, bytes({0, 0, 0, 1, 0x65})}},
        {"only bit 0 of the flags counts, and the data may be empty", bytes({2, 0xfe}), Frame{false, {}}},
        {"flags FF: a keyframe", bytes({2, 0xff, 9}), Frame{true, bytes({9})}},
        {"a lone 02 has no flags", bytes({2}), std::nullopt},
        {"type 0", bytes({0, 1, 2}), std::nullopt},
        {"type 3", bytes({3, 1, 2}), std::nullopt},
        {"type FF", bytes({0xff, 1, 2}), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenWire::parse(c.payload), c.expected);
    }
}

TEST(ScreenWire, ReadsBigEndianSixteenBitValues)
{
    const QByteArray data = bytes({0x12, 0x34, 0xff, 0xfe});
    EXPECT_EQ(ScreenWire::readUInt16(data, 0), 0x1234);
    // The offset counts bytes, not values. The high bit is set here, so a signed 16-bit result
    // would be -2 instead of 65534.
    EXPECT_EQ(ScreenWire::readUInt16(data, 2), 0xfffe);
    EXPECT_EQ(ScreenWire::port, 47802);
}
