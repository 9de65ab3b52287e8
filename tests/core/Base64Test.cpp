/*
 * Checks the Base64 encoder and decoder with fixed vectors in both directions, against Qt's own
 * encoder for lengths 0 to 100, when appending to existing text, and on malformed input. Decoding
 * returns an optional, so a refusal (nullopt) and a valid empty result stay distinct.
 */
#include "Kelvor/core/Base64.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

TEST(Base64, StandardVectorsBothWays)
{
    struct Case { QByteArray bytes, text; };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {QByteArray("\xfb\xff\xbf", 3), "+/+/"},   // the two characters that differ from the URL alphabet
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(base64Encode(c.bytes), c.text);
        // For the empty text the expected value is an optional holding an empty array; nullopt
        // would fail here.
        EXPECT_EQ(base64Decode(c.text), std::optional<QByteArray>(c.bytes));
    }
}

TEST(Base64, EveryLengthRoundTripsAndMatchesQt)
{
    QByteArray data;
    for (int n = 0; n <= 100; ++n) {
        SCOPED_TRACE(n);
        const QByteArray text = base64Encode(data);
        EXPECT_EQ(text, data.toBase64());
        EXPECT_EQ(base64Decode(text), std::optional<QByteArray>(data));
        // Grows after the checks, so round n tests exactly n bytes, starting with none, and each
        // remainder modulo 3 comes up.
        data.append(char(QRandomGenerator::global()->bounded(256)));
    }
}

TEST(Base64, AppendWritesAfterWhatIsThere)
{
    QByteArray out = "key=";
    appendBase64(out, "foob");
    EXPECT_EQ(out, "key=Zm9vYg==");
}

TEST(Base64, KeysHaveTheirExactLengths)
{
    const QByteArray id(8, '\x11'), key(32, '\x22');
    // 8 bytes are two groups of three plus two bytes: 3 * 4 = 12 characters with one '='. Likewise
    // 32 bytes give 11 * 4 = 44.
    EXPECT_EQ(base64Encode(id).size(), 12);
    EXPECT_TRUE(base64Encode(id).endsWith("=") && !base64Encode(id).endsWith("=="));
    EXPECT_EQ(base64Encode(key).size(), 44);
    EXPECT_EQ(base64Decode(base64Encode(key))->size(), 32);
}

TEST(Base64, RefusesEverythingButCanonicalPaddedStandardText)
{
    const QByteArray key44 = base64Encode(QByteArray(32, '\x5a'));
    struct Case { const char *name; QByteArray text; };
    // The stray-bit cases have correct length and alphabet. 'h' is 33 (100001), and its low four
    // bits belong to no byte, so they must be zero, as in "Zg==".
    const Case cases[] = {
        {"missing padding", "Zg"},
        {"one of two padding characters", "Zg="},
        {"key without its padding", key44.chopped(1)},
        {"length not a multiple of four", "Zm9vY"},
        {"trailing line break", "Zm9v\n"},
        {"leading blank", " Zm9v"},
        {"blank inside a key", key44.left(20) + " " + key44.mid(20)},
        {"line break inside", "Zm9v\nYmFy"},
        {"URL alphabet minus", "-_-_"},
        {"URL alphabet underscore", "Zm8_"},
        {"padding in the middle", "Zg==Zm9v"},
        {"padding before data", "=Zm9"},
        {"padding inside a group", "Z=9v"},
        {"only padding", "===="},
        {"three padding characters", "Z==="},
        {"stray bits after one byte", "Zh=="},
        {"stray bits after two bytes", "Zm9="},
        {"non-ASCII byte", "Zm9\xc3"},
        {"NUL byte", QByteArray("Zm9\0", 4)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base64Decode(c.text), std::nullopt);
    }
}

} // namespace
