/*
 * Checks how a pairing URL is turned into a PairingLink or refused as a whole. Most inputs are
 * written as text and go through parse, which hands a QUrl to PairingLink::fromUrl; linkWith
 * builds the URL when the secret itself needs encoding. The items id, n, s and p must be there and
 * filled, while the address lists l and t may be missing. Nothing is stored, so the tests do not
 * depend on one another.
 */
#include "Kelvor/core/PairingLink.h"

#include <QUrl>
#include <gtest/gtest.h>

namespace {

const QString kSecret = u"0123456789abcdef0123456789abcdef"_qs;   // 32 characters

// Counts pieces, not code units: 32 of the joined emoji below are 32 characters but 256 code
// units.
QString repeated(const QString &piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Percent-encoding turns the secret into ASCII, so accents and emoji pass through the query
// unharmed and the Latin-1 conversion loses nothing.
QUrl linkWith(const QString &secret)
{
    QUrl url(u"kelvor://pair"_qs);
    url.setQuery(u"id=abc&n=Mac&p=mac&s="_qs + QString::fromLatin1(QUrl::toPercentEncoding(secret)));
    return url;
}

std::optional<PairingLink> parse(const QString &text)
{
    return PairingLink::fromUrl(QUrl(text));
}

TEST(PairingLink, AcceptsOrRejects)
{
    // Starts with an ampersand, so it can follow other items but not come first.
    const QString s = u"&s="_qs + kSecret;
    struct Case { const char *name; QString url; bool accepted; };
    // Scheme and host match in any case, but item names and platform values must match exactly: ID
    // does not stand in for id, nor Mac for mac. When an item is repeated the first one decides,
    // so an empty id followed by a filled one is refused.
    const Case cases[] = {
        {"all required items", u"kelvor://pair?id=abc&n=Mac&p=mac"_qs + s, true},
        {"scheme and host in capitals", u"KELVOR://PAIR?id=abc&n=Mac&p=mac"_qs + s, true},
        {"mixed-case scheme and host", u"Kelvor://Pair?id=abc&n=Mac&p=windows"_qs + s, true},
        {"item order free, path ignored", u"kelvor://pair/some/path?p=mac&n=Mac"_qs + s + u"&id=abc"_qs, true},
        {"other items ignored", u"kelvor://pair?x=1&id=abc&n=Mac&p=mac&ID=zzz"_qs + s, true},
        {"other scheme", u"http://pair?id=abc&n=Mac&p=mac"_qs + s, false},
        {"pointer pairing host", u"kelvor://tvcursor?id=abc&n=Mac&p=mac"_qs + s, false},
        {"other host", u"kelvor://pairs?id=abc&n=Mac&p=mac"_qs + s, false},
        {"no query", u"kelvor://pair"_qs, false},
        {"empty query", u"kelvor://pair?"_qs, false},
        {"no id", u"kelvor://pair?n=Mac&p=mac"_qs + s, false},
        {"no name", u"kelvor://pair?id=abc&p=mac"_qs + s, false},
        {"no secret", u"kelvor://pair?id=abc&n=Mac&p=mac"_qs, false},
        {"no platform", u"kelvor://pair?id=abc&n=Mac"_qs + s, false},
        {"id in capitals does not count", u"kelvor://pair?ID=abc&n=Mac&p=mac"_qs + s, false},
        {"empty id", u"kelvor://pair?id=&n=Mac&p=mac"_qs + s, false},
        {"id without value", u"kelvor://pair?id&n=Mac&p=mac"_qs + s, false},
        {"first id empty, second filled", u"kelvor://pair?id=&id=abc&n=Mac&p=mac"_qs + s, false},
        {"first name empty, second filled", u"kelvor://pair?id=abc&n=&n=Mac&p=mac"_qs + s, false},
        {"unknown platform", u"kelvor://pair?id=abc&n=Mac&p=linux"_qs + s, false},
        {"platform in capitals", u"kelvor://pair?id=abc&n=Mac&p=Mac"_qs + s, false},
        {"platform WINDOWS", u"kelvor://pair?id=abc&n=Mac&p=WINDOWS"_qs + s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.url).has_value(), c.accepted);
    }
}

TEST(PairingLink, ReadsEveryField)
{
    // The l item splits into four pieces, two of them empty, and the two filled ones are kept in
    // order. The platform and the address lists come after the secret here, since order does not
    // matter.
    const auto link = parse(u"kelvor://pair?id=host-1&n=Birou%20Ana&s="_qs + kSecret
                            + u"&p=windows&l=192.168.1.5,,mac.local,&t=100.64.0.7"_qs);
    ASSERT_TRUE(link);
    EXPECT_EQ(*link, (PairingLink{u"host-1"_qs, u"Birou Ana"_qs, HostPlatform::windows, kSecret,
                                  {u"192.168.1.5"_qs, u"mac.local"_qs}, {u"100.64.0.7"_qs}}));
}

TEST(PairingLink, DecodesValuesWithoutFurtherChange)
{
    struct Case { const char *name; QString value; QString expected; };
    // Values are percent-decoded once as UTF-8, so %C8%98 gives Ș. A plus sign is not read as a
    // blank, as form decoding would do, and blanks at the start are not trimmed.
    const Case cases[] = {
        {"percent-encoded blank", u"Mac%20Pro"_qs, u"Mac Pro"_qs},
        {"plus sign stays a plus sign", u"Mac+Pro"_qs, u"Mac+Pro"_qs},
        {"encoded plus", u"Mac%2BPro"_qs, u"Mac+Pro"_qs},
        {"diacritics", u"Biroul%20lui%20%C8%98tefan"_qs, u"Biroul lui Ștefan"_qs},
        {"leading blank kept", u"%20Mac"_qs, u" Mac"_qs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto link = parse(u"kelvor://pair?id=a&p=mac&s="_qs + kSecret + u"&n="_qs + c.value);
        ASSERT_TRUE(link);
        EXPECT_EQ(link->name, c.expected);
    }
}

TEST(PairingLink, SplitsAddressLists)
{
    struct Case { const char *name; QString items; QStringList lan, tailscale; };
    // Lists are split at commas after decoding: a,,b, gives a and b, while "a,%20b" keeps the
    // blank before b. A missing item, an empty one and one of bare commas all give an empty list
    // and leave the link valid.
    const Case cases[] = {
        {"no list items", u""_qs, {}, {}},
        {"empty l", u"&l="_qs, {}, {}},
        {"only commas", u"&l=,,,"_qs, {}, {}},
        {"empty pieces dropped", u"&t=a,,b,"_qs, {}, {u"a"_qs, u"b"_qs}},
        {"pieces not trimmed", u"&l=a,%20b"_qs, {u"a"_qs, u" b"_qs}, {}},
        {"first item decides", u"&l=x&l=y"_qs, {u"x"_qs}, {}},
        {"both lists", u"&l=10.0.0.2&t=100.64.0.1,host.ts.net"_qs, {u"10.0.0.2"_qs},
         {u"100.64.0.1"_qs, u"host.ts.net"_qs}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto link = parse(u"kelvor://pair?id=a&n=b&p=mac&s="_qs + kSecret + c.items);
        ASSERT_TRUE(link);
        EXPECT_EQ(link->lan, c.lan);
        EXPECT_EQ(link->tailscale, c.tailscale);
    }
}

// The minimum of 32 counts graphemes, so neither bytes nor code units can make up for missing
// characters: 31 joined emoji are 248 code units and still refused, as are 31 accented letters of
// two code points each.
TEST(PairingLink, CountsTheSecretInUserPerceivedCharacters)
{
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_qs;   // one character, eight code units
    struct Case { const char *name; QString secret; bool accepted; };
    const Case cases[] = {
        {"31 ASCII", kSecret.left(31), false},
        {"32 ASCII", kSecret, true},
        {"33 ASCII", kSecret + u"x"_qs, true},
        {"31 two-byte letters", repeated(u"ș"_qs, 31), false},
        {"32 two-byte letters", repeated(u"ș"_qs, 32), true},
        {"31 letters with a combining accent (62 code points)", repeated(u"e\u0301"_qs, 31), false},
        {"32 letters with a combining accent", repeated(u"e\u0301"_qs, 32), true},
        {"31 joined emoji", repeated(family, 31), false},
        {"32 joined emoji", repeated(family, 32), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto link = PairingLink::fromUrl(linkWith(c.secret));
        EXPECT_EQ(link.has_value(), c.accepted);
        // Counting must not alter the secret: an e with a combining accent comes back as two code
        // points, not composed into one.
        if (link) {
            EXPECT_EQ(link->secret, c.secret);
        }
    }
}

} // namespace
