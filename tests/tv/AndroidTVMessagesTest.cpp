// The Android TV messages the phone writes, checked against protoc's own decoder, and the readers of
// what the TV sends.
#include "Kelvor/tv/AndroidTVMessages.h"
#include "Kelvor/tv/ProtoStream.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QSet>

namespace {

// fromHex ignores blanks, so literals such as "c2020208 01" can set a value apart from the bytes
// before it.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The message inside a frame, after checking that the prefix is the varint of its length.
QByteArray unframed(const QByteArray &frame)
{
    // A prefix that is too large leaves the stream waiting and yields no message; one that is too
    // small leaves bytes in the buffer. Together the two checks pin the exact length. They are
    // EXPECTs because an ASSERT cannot be used in a function that returns a value.
    ProtoStream stream;
    stream.append(frame);
    const auto message = stream.next();
    EXPECT_TRUE(message.has_value());
    EXPECT_EQ(stream.buffered(), 0);
    return message.value_or(QByteArray());
}

// protoc's reading of a message without its schema.
QString decodeRaw(const QByteArray &message)
{
    QProcess protoc;
    protoc.start(u"protoc"_qs, {u"--decode_raw"_qs});
    if (!protoc.waitForStarted())
        return u"protoc did not start"_qs;
    protoc.write(message);
    // protoc reads its input to the end before it decodes, so without closing the channel it would
    // keep waiting until the 30-second limit.
    protoc.closeWriteChannel();
    protoc.waitForFinished(30000);
    // Error output is appended so that a message protoc cannot read shows its complaint in the
    // failed comparison.
    return QString::fromUtf8(protoc.readAllStandardOutput() + protoc.readAllStandardError());
}

TEST(AndroidTVMessages, ExampleFramesAreByteExact)
{
    struct Case { const char *name; QByteArray frame; const char *bytes; };
    // In the pairing option, 0x10 announces 16 bytes; c801 is the varint 200 (72 + 128), and a201
    // is the key of field 20 with a length (20 × 8 + 2 = 162). In the same way e304 is 99 + 4 ×
    // 128 = 611. For "ab" both cursor fields hold 1, the index of the last character.
    const Case cases[] = {
        {"pairing option", pairingOptionMessage(), "100802" "10c801" "a20108" "0a0408031006" "1801"},
        {"pairing configuration", pairingConfigurationMessage(), "100802" "10c801" "f20108" "0a0408031006" "1001"},
        {"key ok, short press", remoteKeyInjectMessage(androidKeyCode(TVKey::ok), AndroidKeyDirection::shortPress),
         "06520408171003"},
        {"text ab", remoteImeBatchEditMessage(u"ab"_qs, 0, 0), "15aa011208001000" "1a0c0801" "120808011001" "1a026162"},
        {"set active 611", remoteSetActiveMessage(611), "05120308e304"},
        {"ping response 5", remotePingResponseMessage(5), "044a020805"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.frame.toHex(), QByteArray(c.bytes));
    }
}

TEST(AndroidTVMessages, AnEmptyTextPutsTheCursorAtMinusOneInTenBytes)
{
    const QByteArray frame = remoteImeBatchEditMessage(QString(), 3, 4);
    // The cursor is the character count minus one, so an empty text gives -1. Protobuf extends a
    // negative number to 64 bits, and at seven bits a byte that takes ten bytes: nine of ff and a
    // final 01. The 1a00 after it shows that the empty text field is still written.
    const QByteArray minusOne = hex("ffffffffffffffffff01");
    EXPECT_TRUE(frame.contains(hex("08") + minusOne + hex("10") + minusOne + hex("1a00")));
}

TEST(AndroidTVMessages, ProtocReadsWhatWeWrite)
{
    // The expected texts also fix details that are easy to lose: counters of zero are written out,
    // the ping value needs more than 32 bits, and -1 appears as 18446744073709551615 because
    // protoc knows no signs here. In the grapheme case the cursor is 3; counting the eight UTF-16
    // units would give 7.
    struct Case { const char *name; QByteArray frame; const char *decoded; };
    // Without a schema protoc shows any bytes that parse as a message as one: "atvremote" happens to
    // read as field 12, fixed 64 bits ('a' is that key), holding "tvremote" little-endian.
    const Case cases[] = {
        {"pairing request", pairingRequestMessage(u"Kelvor"_qs),
         "1: 2\n2: 200\n10 {\n  1 {\n    12: 0x65746f6d65727674\n  }\n  2: \"Kelvor\"\n}\n"},
        {"pairing option", pairingOptionMessage(),
         "1: 2\n2: 200\n20 {\n  1 {\n    1: 3\n    2: 6\n  }\n  3: 1\n}\n"},
        {"pairing configuration", pairingConfigurationMessage(),
         "1: 2\n2: 200\n30 {\n  1 {\n    1: 3\n    2: 6\n  }\n  2: 1\n}\n"},
        {"pairing secret", pairingSecretMessage(QByteArray(32, '\xff')),
         "1: 2\n2: 200\n40 {\n  1: \""
         "\\377\\377\\377\\377\\377\\377\\377\\377\\377\\377\\377\\377\\377\\377\\377\\377"
         "\\377\\377\\377\\377\\377\\377\\377\\377\\377\\377\\377\\377\\377\\377\\377\\377\"\n}\n"},
        {"configure", remoteConfigureMessage(611),
         "1 {\n  1: 611\n  2 {\n    1: \"iPhone\"\n    2: \"Kelvor\"\n    3: 1\n    4: \"1\"\n"
         "    5 {\n      12: 0x65746f6d65727674\n    }\n    6: \"1.0.0\"\n  }\n}\n"},
        {"set active", remoteSetActiveMessage(611), "2 {\n  1: 611\n}\n"},
        {"ping response", remotePingResponseMessage(1234567890123ull), "9 {\n  1: 1234567890123\n}\n"},
        {"key inject", remoteKeyInjectMessage(223, AndroidKeyDirection::shortPress), "10 {\n  1: 223\n  2: 3\n}\n"},
        // Four user-perceived characters: a combining accent and a skin tone each join the one before.
        {"text by grapheme", remoteImeBatchEditMessage(u"ae\u0301\U0001F44D\U0001F3FDz"_qs, 7, 9),
         "21 {\n  1: 7\n  2: 9\n  3 {\n    1: 1\n    2 {\n      1: 3\n      2: 3\n"
         "      3: \"ae\\314\\201\\360\\237\\221\\215\\360\\237\\217\\275z\"\n    }\n  }\n}\n"},
        {"empty text", remoteImeBatchEditMessage(QString(), 0, 0),
         "21 {\n  1: 0\n  2: 0\n  3 {\n    1: 1\n    2 {\n      1: 18446744073709551615\n"
         "      2: 18446744073709551615\n      3: \"\"\n    }\n  }\n}\n"},
        {"app link", remoteAppLinkMessage(u"https://www.netflix.com/title"_qs),
         "90 {\n  1: \"https://www.netflix.com/title\"\n}\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // protoc expects a bare message, so the length prefix has to come off first.
        EXPECT_EQ(decodeRaw(unframed(c.frame)).toStdString(), std::string(c.decoded));
    }
}

TEST(AndroidTVMessages, ReadsPairingReplies)
{
    using namespace AndroidTVPairingReplies;
    struct Case { const char *name; QByteArray message; std::optional<AndroidTVPairingReply> reply; };
    // The status is judged before the fields: 9203 is 18 + 3 × 128 = 402, an error even though the
    // acknowledging field 5a is present. Among known fields the order of checking decides, not
    // that of the bytes: ca02 comes first in its message, yet the reply is PairingAck. Status 200
    // with no known field gives no value, just like bytes that do not parse.
    const Case cases[] = {
        {"pairing acknowledged", hex("080210c8015a00"), PairingAck{}},
        {"option", hex("080210c801a20100"), Option{}},
        {"configuration acknowledged", hex("080210c801fa0100"), ConfigurationAck{}},
        {"secret acknowledged", hex("080210c801ca0200"), SecretAck{}},
        {"the first known field wins", hex("080210c801ca02005a00"), PairingAck{}},
        {"bad secret", hex("08021092035a00"), Error{402}},
        {"other status", hex("08021090035a00"), Error{400}},
        {"no status is status 0", hex("5a00"), Error{0}},
        {"an empty message is status 0", {}, Error{0}},
        {"status 200 and nothing known", hex("080210c801"), std::nullopt},
        {"does not parse", hex("0802ff"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parsePairingReply(c.message), c.reply);
    }
}

TEST(AndroidTVMessages, ReadsRemoteMessages)
{
    using namespace AndroidTVRemoteEvents;
    struct Case { const char *name; QByteArray message; std::optional<AndroidTVRemoteEvent> event; };
    // Damage is judged by level. A broken inner message, such as the lone ff, makes its field
    // count as absent, so the next known field is tried and Other is the last resort. A broken
    // outer message gives no event. Set active needs just the presence of field 2, even as a
    // varint, while ff04 in configure is read as 127 + 4 × 128 = 639.
    const Case cases[] = {
        {"configure", hex("0a0508ff041200"), Configure{639}},
        {"configure without features", hex("0a00"), Configure{0}},
        {"set active", hex("12020801"), SetActive{}},
        {"set active as a varint", hex("1001"), SetActive{}},
        {"ping", hex("42020807"), Ping{7}},
        {"start", hex("c2020208 01"), Start{true}},
        {"start, not started", hex("c2020208 00"), Start{false}},
        {"start without a value", hex("c20200"), Start{false}},
        {"IME batch edit", hex("aa0104080510 06"), ImeBatchEdit{5, 6}},
        {"IME batch edit that does not parse", hex("aa0101ff"), Other{}},
        {"a configure that does not parse lets set active through", hex("0a01ff" "1200"), SetActive{}},
        {"a ping that does not parse falls to start", hex("4201ff" "c2020208 01"), Start{true}},
        {"unknown field", hex("f2010100"), Other{}},
        {"empty message", {}, Other{}},
        {"does not parse", hex("0a05"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseRemoteMessage(c.message), c.event);
    }
}

TEST(AndroidTVMessages, KeyCodes)
{
    struct Case { TVKey key; int code; };
    // The digits follow each other from 7 on, so digit5 is 12 and digit9 is 16; the two ends and
    // one in the middle cover the run.
    const Case cases[] = {
        {TVKey::up, 19}, {TVKey::ok, 23}, {TVKey::back, 4}, {TVKey::home, 3}, {TVKey::menu, 82},
        {TVKey::volumeUp, 24}, {TVKey::mute, 164}, {TVKey::playPause, 85}, {TVKey::pause, 127},
        {TVKey::rewind, 89}, {TVKey::power, 26}, {TVKey::deleteKey, 67}, {TVKey::powerOff, 223},
        {TVKey::channelDown, 167}, {TVKey::input, 178}, {TVKey::settings, 176}, {TVKey::info, 165},
        {TVKey::guide, 172}, {TVKey::captions, 175}, {TVKey::digit0, 7}, {TVKey::digit5, 12}, {TVKey::digit9, 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(toRaw(c.key).toStdString());
        EXPECT_EQ(androidKeyCode(c.key), c.code);
    }
    // Every key has a code of its own.
    QSet<int> codes;
    // Two keys with the same code collapse into one entry and leave the set smaller than the list.
    // This also covers the keys that the table above does not name.
    for (TVKey key : allTVKeys())
        codes.insert(androidKeyCode(key));
    EXPECT_EQ(codes.size(), qsizetype(allTVKeys().size()));
}

} // namespace
