// The varint-prefixed message stream and the reader of one message.
#include "Kelvor/tv/ProtoStream.h"

#include <gtest/gtest.h>

#include <QByteArrayList>

namespace {

// Going through hex keeps zero bytes: a QByteArray made from a plain C string would end at the
// first one.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

TEST(ProtoStream, WritesVarints)
{
    struct Case { quint64 value; const char *bytes; };
    // Each byte holds seven bits, lowest first, and its top bit says that more follow. 300 is 2 *
    // 128 + 44, so it is written as 44 with the top bit set (ac) and then 02.
    const Case cases[] = {
        {0, "00"},
        {1, "01"},
        {127, "7f"},
        {128, "8001"},
        {300, "ac02"},
        {0x100000, "808040"},
        {quint64(qint64(-1)), "ffffffffffffffffff01"},   // a negative number takes ten bytes
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ProtoStream::varint(c.value).toHex(), QByteArray(c.bytes));
    }
}

// A message is a varint length followed by that many bytes, and receives may cut it anywhere. Each
// row feeds its chunks to one stream and takes out whatever is complete after each.
TEST(ProtoStream, SplitsTheStreamIntoMessages)
{
    struct Case {
        const char *name;
        QByteArrayList chunks;
        QByteArrayList messages;
        bool corrupt;
        // Bytes still held, prefix included. After corruption this is 0, because the stream drops
        // what it had.
        qsizetype leftOver;
    };
    const QByteArray bigPrefix = hex("808040");   // exactly 1,048,576
    // 81 01 is 1 + 128, a length of 129. 81 80 40 is 1 + 64 * 16384, which is 1,048,577 and one
    // over the limit. Four continuation bytes may still become a valid prefix, but a fifth one
    // settles it as corrupt without waiting for more.
    const Case cases[] = {
        {"two frames in one receive", {hex("0161") + hex("026263")}, {"a", "bc"}, false, 0},
        {"a prefix without its body waits", {hex("03616263").first(3)}, {}, false, 3},
        {"the body completes later", {hex("0361"), hex("6263")}, {"abc"}, false, 0},
        {"a prefix split over receives", {hex("81"), hex("01") + QByteArray(129, 'x')}, {QByteArray(129, 'x')}, false, 0},
        {"a frame of length 0 is an empty message", {hex("00")}, {QByteArray()}, false, 0},
        {"four continuation bytes wait for the fifth", {hex("80808080")}, {}, false, 4},
        {"a sixth prefix byte is corrupt", {hex("8080808080")}, {}, true, 0},
        {"a five-byte prefix of 268,435,456 is too long", {hex("8080808001")}, {}, true, 0},
        {"1,048,576 is accepted and waited for", {bigPrefix + "x"}, {}, false, 4},
        {"1,048,577 is corrupt", {hex("818040")}, {}, true, 0},
        {"nothing after corruption", {hex("818040"), hex("0161")}, {}, true, 0},
        {"messages before a bad prefix still come out", {hex("0161") + hex("8080808080")}, {"a"}, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ProtoStream stream;
        QByteArrayList got;
        for (const auto &chunk : c.chunks) {
            stream.append(chunk);
            // The loop tests the optional and not the array inside it, so a message of length 0 is
            // collected like the others.
            while (auto message = stream.next())
                got << *message;
        }
        EXPECT_EQ(got, c.messages);
        EXPECT_EQ(stream.isCorrupt(), c.corrupt);
        EXPECT_EQ(stream.buffered(), c.leftOver);
        EXPECT_FALSE(stream.next().has_value());
    }
}

// The limit itself is allowed: with one byte missing nothing comes out, and the last byte releases
// the whole message.
TEST(ProtoStream, AMessageOfTheLargestLengthArrivesWhole)
{
    ProtoStream stream;
    stream.append(hex("808040"));
    stream.append(QByteArray(0x100000 - 1, 'a'));
    EXPECT_FALSE(stream.next().has_value());
    stream.append("b");
    const auto message = stream.next();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->size(), 0x100000);
    EXPECT_EQ(message->back(), 'b');

    stream.append(hex("8080808080"));
    EXPECT_FALSE(stream.next().has_value());
    // Good bytes appended after corruption are ignored, as the table above shows. reset() makes
    // the same stream usable again.
    stream.reset();
    EXPECT_FALSE(stream.isCorrupt());
    stream.append(hex("0161"));
    EXPECT_EQ(stream.next(), QByteArray("a"));
}

TEST(ProtoStream, ParsesOneMessage)
{
    struct Case {
        const char *name;
        QByteArray message;
        bool parses;
        std::map<quint64, quint64> varints;
        std::map<quint64, QByteArray> bytes;
    };
    // A key is the field number times eight plus the wire type: 08 is field 1 as a varint, 12 is
    // field 2 as bytes. Fixed-width fields are stepped over and not stored, so the 18 01 after
    // them must still be found. One bad field fails the whole message, even after good ones. A
    // length of 2^63 would turn negative in a signed 64-bit size, so it must be refused before it
    // is used as one.
    const Case cases[] = {
        {"empty message", {}, true, {}, {}},
        {"varint and bytes", hex("0896011203616263"), true, {{1, 150}}, {{2, "abc"}}},
        {"a repeated field keeps its last value", hex("08010802"), true, {{1, 2}}, {}},
        {"fixed 64 and 32 are skipped", hex("090102030405060708") + hex("1501020304") + hex("1801"), true, {{3, 1}}, {}},
        {"a ten-byte varint", hex("08ffffffffffffffffff01"), true, {{1, quint64(qint64(-1))}}, {}},
        {"a large field number", hex("f8ffffff0f07"), true, {{0x1fffffff, 7}}, {}},
        {"an eleven-byte varint", hex("08ffffffffffffffffffff01"), false, {}, {}},
        {"the key ends inside its varint", hex("0801ff"), false, {}, {}},
        {"the value ends inside its varint", hex("0880"), false, {}, {}},
        {"a length past the end", hex("120461"), false, {}, {}},
        {"a length of 2^63", hex("12808080808080808080") + hex("01"), false, {}, {}},
        {"fixed 64 cut short", hex("0901020304"), false, {}, {}},
        {"fixed 32 cut short", hex("150102"), false, {}, {}},
        {"a group start", hex("0801") + hex("1b"), false, {}, {}},
        {"a group end", hex("1c"), false, {}, {}},
        {"wire type 6", hex("0e"), false, {}, {}},
        {"wire type 7", hex("0f"), false, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto fields = ProtoStream::parse(c.message);
        ASSERT_EQ(fields.has_value(), c.parses);
        if (!fields)
            continue;
        EXPECT_EQ(fields->varints, c.varints);
        EXPECT_EQ(fields->bytes, c.bytes);
    }
}

TEST(ProtoStream, PresenceCoversBothKindsOfField)
{
    const auto fields = ProtoStream::parse(hex("08011202abcd"));
    ASSERT_TRUE(fields.has_value());
    EXPECT_TRUE(fields->has(1));
    EXPECT_TRUE(fields->has(2));
    EXPECT_FALSE(fields->has(3));
    // An absent varint gives the caller's default, here 9.
    EXPECT_EQ(fields->varint(3, 9), 9u);
    // Field 1 is present but as a varint, so asking for its bytes gives null. Presence alone does
    // not tell the kind.
    EXPECT_EQ(fields->bytesOf(1), nullptr);
}

} // namespace
