/*
 * Pins the JSON wire form of RemoteMessage, a variant whose cases travel as an object with one
 * member named after the case. The helpers take a message through wireEncoder and wireDecoder, and
 * through Qt's own JSON reader, so the format is checked both against itself and against an
 * independent parser. Tables then fix the exact output, what is accepted or refused, and the
 * limits for numbers, text and long lists. The last tests cover the value types inside the
 * messages: keys, modifiers, platforms and applications. Only the locale test changes state
 * outside itself, within a block.
 */
#include "Kelvor/core/RemoteMessage.h"

#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

// The error when an object does not hold exactly one known case. The decoding table compares it
// both ways, equal for a wrong count and different for other failures, so the text has to match
// the decoder letter for letter.
const QString wrongKeyCount = u"Invalid number of keys found, expected one."_qs;

// A message that cannot be encoded is recorded as a failure and gives an empty array, so the
// caller goes on to its own checks. Tests that expect a refusal call wireEncoder directly.
QByteArray encoded(const RemoteMessage &message)
{
    const auto bytes = wireEncoder().encode(message);
    EXPECT_TRUE(bytes.has_value()) << caseName(message).toStdString();
    return bytes.value_or(QByteArray());
}

// Uses Qt's reader, not the decoder under test. A document that is no object gives an empty one,
// which the comparisons of the callers then reject.
QJsonObject parsed(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
    return document.object();
}

std::optional<RemoteMessage> decoded(QByteArrayView json, QString *error = nullptr)
{
    return wireDecoder().decode(json, error);
}

// Returns a default M when decoding fails or gives another case, so callers can read members at
// once. The failure is already recorded by then, even if a default happens to equal the expected
// value.
template <typename M>
M decodedAs(QByteArrayView json)
{
    QString error;
    const auto message = decoded(json, &error);
    EXPECT_TRUE(message && std::holds_alternative<M>(*message)) << error.toStdString();
    return message && std::holds_alternative<M>(*message) ? std::get<M>(*message) : M{};
}

QByteArray bytes(int n, char fill) { return QByteArray(n, fill); }

// One sample of every case, with values away from the defaults so a dropped member shows.
std::vector<RemoteMessage> samples()
{
    using namespace Msg;
    // Each alternative of the variant needs at least one entry, or the round-trip test fails on
    // its count. ScreenStart and Hello appear twice, for the ends of the 64-bit range and for
    // absent optional members. The modifiers 0xE5 include bits that have no named member, which
    // must survive as well.
    return {
        Move{3.5, -1.25, 812.5},
        MoveTo{100.25, -7, 812.5},
        KeepAlive{},
        Swipe{3, -42, 0.5, GesturePhase::changed},
        Pinch{2, 1.75, GesturePhase::cancelled},
        Tap{2},
        ScrollBegan{},
        Scroll{-3.25, 12},
        ScrollEnded{120.5, -0.001},
        TouchDown{},
        Click{MouseButton::right},
        Button{MouseButton::middle, true},
        Text{u"a \"quoted\" \\ line\nnext é 😀"_qs},
        Key{SpecialKey::deleteKey, {KeyModifiers::command, KeyModifiers::shift}},
        Shortcut{u"q"_qs, KeyModifiers(0xE5)},
        Ping{12345.678901},
        MotionKey{bytes(8, '\x01'), bytes(32, '\xfe')},
        Auth{bytes(32, '\x02'), bytes(32, '\x03')},
        ListApps{},
        OpenApp{u"com.apple.Safari"_qs},
        ScreenStart{960, 540},
        ScreenStart{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()},
        ScreenKeyframe{},
        TouchAt{0.25, 0.75, 2},
        Log{u"link: tailscale"_qs},
        Hello{u"Mac-ul lui Ion"_qs, {u"100.64.0.1"_qs}, {u"192.168.1.4"_qs, u"fe80::1"_qs}, u"mac"_qs, u"ABC-123"_qs},
        Hello{u"iPhone"_qs, {}, {}, u"ios"_qs, std::nullopt},
        Pong{812.5, true},
        Challenge{bytes(16, '\x04'), bytes(32, '\x05')},
        AuthOK{bytes(32, '\x06')},
        Apps{{MacApp{u"Safari"_qs, u"com.apple.Safari"_qs, bytes(4096, '\x89')},
              MacApp{u"Notes"_qs, u"com.apple.Notes"_qs, std::nullopt}}},
    };
}

TEST(RemoteMessage, EveryCaseEncodesAndDecodesBack)
{
    // Collects variant indices in a set, because some cases have several samples. Its size must
    // equal the number of alternatives at the end, so a new message without a sample is noticed.
    QSet<int> casesSeen;
    for (const auto &message : samples()) {
        SCOPED_TRACE(caseName(message).toStdString());
        casesSeen.insert(int(message.index()));

        const QByteArray json = encoded(message);
        const QJsonObject object = parsed(json);
        ASSERT_EQ(object.size(), 1);
        EXPECT_EQ(object.begin().key(), caseName(message));
        // A case without members still carries an empty object, not null or true.
        EXPECT_TRUE(object.begin().value().isObject());

        QString error;
        const auto back = decoded(json, &error);
        ASSERT_TRUE(back.has_value()) << error.toStdString();
        EXPECT_EQ(back->index(), message.index());
        // The writer is deterministic, so equal output means every member came back.
        EXPECT_EQ(encoded(*back), json);
    }
    EXPECT_EQ(casesSeen.size(), int(std::variant_size_v<RemoteMessage>));
}

TEST(RemoteMessage, WritesTheDocumentedJsonForms)
{
    using namespace Msg;
    struct Case { RemoteMessage message; const char *json; };
    // Members without a label are written as _0 and _1. Modifiers travel as their raw sum, so
    // command and control give 1 + 4 = 5. The key deleteKey travels as "delete", but returnKey
    // keeps its full name. Bytes are padded base64: the four bytes of \x89PNG become iVBORw==.
    // Absent optional members are left out, not written as null.
    const Case cases[] = {
        {Move{3.5, -1.25, 812.5}, R"({"move":{"dx":3.5,"dy":-1.25,"t":812.5}})"},
        {KeepAlive{}, R"({"keepAlive":{}})"},
        {ListApps{}, R"({"listApps":{}})"},
        {Swipe{3, -42, 0.5, GesturePhase::changed}, R"({"swipe":{"fingers":3,"dx":-42,"dy":0.5,"phase":"changed"}})"},
        {Click{MouseButton::right}, R"({"click":{"_0":"right"}})"},
        {OpenApp{u"com.apple.Safari"_qs}, R"({"openApp":{"_0":"com.apple.Safari"}})"},
        {Button{MouseButton::left, true}, R"({"button":{"_0":"left","down":true}})"},
        {Key{SpecialKey::tab, {KeyModifiers::command}}, R"({"key":{"_0":"tab","_1":1}})"},
        {Key{SpecialKey::deleteKey, {}}, R"({"key":{"_0":"delete","_1":0}})"},
        {Key{SpecialKey::returnKey, {}}, R"({"key":{"_0":"returnKey","_1":0}})"},
        {Shortcut{u"q"_qs, {KeyModifiers::command, KeyModifiers::control}}, R"({"shortcut":{"_0":"q","_1":5}})"},
        {ScreenStart{960, 540}, R"({"screenStart":{"maxWidth":960,"maxHeight":540}})"},
        {Hello{u"iPhone"_qs, {}, {}, u"ios"_qs, std::nullopt}, R"({"hello":{"name":"iPhone","tailscale":[],"lan":[],"platform":"ios"}})"},
        {Hello{u"x"_qs, {}, {}, std::nullopt, std::nullopt}, R"({"hello":{"name":"x","tailscale":[],"lan":[]}})"},
        {MotionKey{bytes(8, '\x11'), bytes(32, '\x22')},
         R"({"motionKey":{"id":"ERERERERERE=","key":"IiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiI="}})"},
        {Pong{1.5, false}, R"({"pong":{"t":1.5,"accessibilityGranted":false}})"},
        {Apps{{MacApp{u"Safari"_qs, u"com.apple.Safari"_qs, QByteArray("\x89PNG")},
               MacApp{u"Notes"_qs, u"com.apple.Notes"_qs, std::nullopt}}},
         R"({"apps":{"_0":[{"name":"Safari","bundleID":"com.apple.Safari","icon":"iVBORw=="},)"
         R"({"name":"Notes","bundleID":"com.apple.Notes"}]}})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const QByteArray json = encoded(c.message);
        EXPECT_EQ(parsed(json), parsed(c.json));
        // None of the sample strings holds a blank, so one in the output could come only from
        // formatting.
        EXPECT_FALSE(json.contains(' ')) << "compact output";
    }
    // Our own member order, so the bytes of the hottest message are fixed.
    EXPECT_EQ(encoded(Move{3.5, -1.25, 812.5}), R"({"move":{"dx":3.5,"dy":-1.25,"t":812.5}})");
}

// An object is accepted when exactly one of its members is a known case name. Unknown members are
// not counted, so ping beside foo decodes, while an empty object, foo alone, or ping together with
// pong fail on the count. Within a payload, extra members are ignored and required ones must be
// present with the right type.
TEST(RemoteMessage, DecodingAcceptsAndRefusesExactlyByTheRules)
{
    struct Case {
        const char *name;
        const char *json;
        const char *decodesAs;   // case name, or nullptr for a failure
        // Set for rows that must fail with the key-count message; other failing rows must give a
        // different one.
        bool wrongCount = false;
    };
    // Whole numbers are judged by value, not spelling: 2.0 and 1e3 pass, 2.5 does not, and one
    // past the largest 64-bit integer fails. Modifiers must fit a byte, so 256 and -1 fail, but 32
    // passes although no member has that bit. Null counts as absent for an optional member such as
    // platform or icon, and fails for a required one. Base64 must be padded, in the standard
    // alphabet and free of line breaks. One bad list element fails the whole message.
    const Case cases[] = {
        {"empty object", "{}", nullptr, true},
        {"only an unknown member", R"({"foo":{}})", nullptr, true},
        {"two cases", R"({"ping":{"t":1},"pong":{"t":1,"accessibilityGranted":true}})", nullptr, true},
        {"case names are case-sensitive", R"({"Ping":{"t":1}})", nullptr, true},
        {"unknown member beside the case", R"({"ping":{"t":1},"foo":2})", "ping"},
        {"not an object", "[]", nullptr},
        {"a bare number", "3", nullptr},
        {"malformed", R"({"ping":{"t":1})", nullptr},
        {"empty input", "", nullptr},
        {"payload null", R"({"keepAlive":null})", nullptr},
        {"payload array", R"({"keepAlive":[]})", nullptr},
        {"payload number", R"({"keepAlive":1})", nullptr},
        {"empty payload", R"({"keepAlive":{}})", "keepAlive"},
        {"extra payload member ignored", R"({"keepAlive":{"x":1}})", "keepAlive"},
        {"extra member in a payload with keys", R"({"tap":{"fingers":1,"x":true}})", "tap"},
        {"fractional Int", R"({"tap":{"fingers":2.5}})", nullptr},
        {"integral Int written with a fraction", R"({"tap":{"fingers":2.0}})", "tap"},
        {"Int as a string", R"({"tap":{"fingers":"2"}})", nullptr},
        {"missing required key", R"({"tap":{}})", nullptr},
        {"required key null", R"({"tap":{"fingers":null}})", nullptr},
        {"Doubles written as integers", R"({"move":{"dx":1,"dy":2,"t":3}})", "move"},
        {"Double as a string", R"({"move":{"dx":"1","dy":2,"t":3}})", nullptr},
        {"huge Double", R"({"ping":{"t":1e300}})", "ping"},
        {"Double beyond range", R"({"ping":{"t":1e400}})", nullptr},
        {"largest Int", R"({"screenStart":{"maxWidth":9223372036854775807,"maxHeight":-9223372036854775808}})", "screenStart"},
        {"Int one past the largest", R"({"screenStart":{"maxWidth":9223372036854775808,"maxHeight":1}})", nullptr},
        {"Int 1e300", R"({"screenStart":{"maxWidth":1e300,"maxHeight":1}})", nullptr},
        {"Int -1e19", R"({"screenStart":{"maxWidth":1,"maxHeight":-1e19}})", nullptr},
        {"Int in exponent form", R"({"screenStart":{"maxWidth":1e3,"maxHeight":5E2}})", "screenStart"},
        {"modifiers above a byte", R"({"key":{"_0":"tab","_1":256}})", nullptr},
        {"negative modifiers", R"({"key":{"_0":"tab","_1":-1}})", nullptr},
        {"fractional modifiers", R"({"key":{"_0":"tab","_1":1.5}})", nullptr},
        {"modifiers as names", R"({"key":{"_0":"tab","_1":["command"]}})", nullptr},
        {"modifier bit without a member", R"({"key":{"_0":"tab","_1":32}})", "key"},
        {"key spelled with a capital", R"({"key":{"_0":"Tab","_1":0}})", nullptr},
        {"key by its code name", R"({"key":{"_0":"deleteKey","_1":0}})", nullptr},
        {"key by its raw value", R"({"key":{"_0":"delete","_1":0}})", "key"},
        {"return by a shortened name", R"({"key":{"_0":"return","_1":0}})", nullptr},
        {"button spelled with a capital", R"({"click":{"_0":"Left"}})", nullptr},
        {"phase spelled with a capital", R"({"pinch":{"fingers":2,"scale":1,"phase":"Began"}})", nullptr},
        {"Bool as a number", R"({"button":{"_0":"left","down":1}})", nullptr},
        {"Bool as a string", R"({"button":{"_0":"left","down":"true"}})", nullptr},
        {"Bool missing", R"({"pong":{"t":1}})", nullptr},
        {"platform null", R"({"hello":{"name":"x","tailscale":[],"lan":[],"platform":null}})", "hello"},
        {"platform and id present", R"({"hello":{"name":"x","tailscale":[],"lan":[],"platform":"linux","id":"A"}})", "hello"},
        {"platform of the wrong type", R"({"hello":{"name":"x","tailscale":[],"lan":[],"platform":5}})", nullptr},
        {"lan missing", R"({"hello":{"name":"x","tailscale":[]})", nullptr},
        {"address that is not a string", R"({"hello":{"name":"x","tailscale":[1],"lan":[]}})", nullptr},
        {"bytes unpadded", R"({"authOK":{"proof":"Zg"}})", nullptr},
        {"bytes in the URL alphabet", R"({"authOK":{"proof":"-_-_"}})", nullptr},
        {"bytes with a line break", R"({"authOK":{"proof":"Zm9v\nYmFy"}})", nullptr},
        {"bytes as a number", R"({"authOK":{"proof":12}})", nullptr},
        {"bytes with a non-ASCII character", R"({"authOK":{"proof":"Zm9\u00e9"}})", nullptr},
        {"apps element without bundleID", R"({"apps":{"_0":[{"name":"A","bundleID":"a"},{"name":"B"}]}})", nullptr},
        {"apps element with a null icon", R"({"apps":{"_0":[{"name":"A","bundleID":"a","icon":null}]}})", "apps"},
        {"apps element with a bad icon", R"({"apps":{"_0":[{"name":"A","bundleID":"a","icon":"***"}]}})", nullptr},
        {"apps element that is not an object", R"({"apps":{"_0":["a"]}})", nullptr},
        {"apps not a list", R"({"apps":{"_0":{}}})", nullptr},
        {"empty apps list", R"({"apps":{"_0":[]}})", "apps"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so a text left by an earlier failure cannot pass for this one.
        QString error;
        const auto message = decoded(c.json, &error);
        if (c.decodesAs) {
            ASSERT_TRUE(message.has_value()) << error.toStdString();
            EXPECT_EQ(caseName(*message), QLatin1StringView(c.decodesAs));
        } else {
            // A refusal has to explain itself: the error is either the count message or some other
            // text, but not empty.
            EXPECT_FALSE(message.has_value());
            if (c.wrongCount)
                EXPECT_EQ(error, wrongKeyCount);
            else
                EXPECT_TRUE(!error.isEmpty() && error != wrongKeyCount) << error.toStdString();
        }
    }
}

TEST(RemoteMessage, DecodedValuesAreTheOnesWritten)
{
    EXPECT_EQ(decodedAs<Msg::Ping>(R"({"ping":{"t":1},"foo":2})").t, 1.0);

    const auto move = decodedAs<Msg::Move>(R"({"move":{"dx":1,"dy":2,"t":3}})");
    EXPECT_EQ(move.dx, 1.0);
    EXPECT_EQ(move.dy, 2.0);
    EXPECT_EQ(move.t, 3.0);

    const auto key = decodedAs<Msg::Key>(R"({"key":{"_0":"tab","_1":32}})");
    EXPECT_EQ(key.key, SpecialKey::tab);
    // The bit without a member is kept as it came, neither masked off nor refused.
    EXPECT_EQ(key.modifiers.rawValue, 32);

    const auto hello = decodedAs<Msg::Hello>(R"({"hello":{"name":"x","tailscale":["100.64.0.2"],"lan":[],"platform":null}})");
    EXPECT_EQ(hello.name, u"x"_qs);
    EXPECT_EQ(hello.tailscale, QStringList{u"100.64.0.2"_qs});
    // A platform given as null and an id that is missing both become nullopt; the decoded value
    // does not tell them apart.
    EXPECT_EQ(hello.platform, std::nullopt);
    EXPECT_EQ(hello.id, std::nullopt);

    const auto screen = decodedAs<Msg::ScreenStart>(
        R"({"screenStart":{"maxWidth":9223372036854775807,"maxHeight":-9223372036854775808}})");
    // A double cannot hold 2^63 - 1 exactly, so this result shows that large integers do not pass
    // through one on the way.
    EXPECT_EQ(screen.maxWidth, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(screen.maxHeight, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(decodedAs<Msg::ScreenStart>(R"({"screenStart":{"maxWidth":1e3,"maxHeight":5E2}})").maxWidth, 1000);

    const auto apps = decodedAs<Msg::Apps>(R"({"apps":{"_0":[{"name":"A","bundleID":"a","icon":null},{"name":"B","bundleID":"b","icon":"iVBORw=="}]}})");
    // Stops here on a wrong count, since the next lines index into the list.
    ASSERT_EQ(apps.apps.size(), 2u);
    EXPECT_EQ(apps.apps[0].icon, std::nullopt);
    EXPECT_EQ(apps.apps[1].icon, std::optional<QByteArray>("\x89PNG"));
}

TEST(RemoteMessage, OptionalMembersAreLeftOutWhenAbsent)
{
    // The two Hello messages mirror each other, one with a platform but no id and one the other
    // way round, so each member is seen to be left out on its own.
    const QJsonObject hello = parsed(encoded(Msg::Hello{u"x"_qs, {}, {}, u"ios"_qs, std::nullopt}))[u"hello"_qs].toObject();
    EXPECT_TRUE(hello.contains(u"platform"_qs));
    EXPECT_FALSE(hello.contains(u"id"_qs));

    const QJsonObject noPlatform = parsed(encoded(Msg::Hello{u"x"_qs, {}, {}, std::nullopt, u"A"_qs}))[u"hello"_qs].toObject();
    EXPECT_FALSE(noPlatform.contains(u"platform"_qs));
    EXPECT_EQ(noPlatform[u"id"_qs], u"A"_qs);

    // The name and bundle id are chosen so that neither "icon" nor "null" can come from the
    // values.
    const QByteArray apps = encoded(Msg::Apps{{MacApp{u"N"_qs, u"b"_qs, std::nullopt}}});
    EXPECT_FALSE(apps.contains("icon"));
    EXPECT_FALSE(apps.contains("null"));
}

// JSON has no form for NaN or infinity. The encoder gives no message at all in that case, instead
// of one with a null or a made-up number in it.
TEST(RemoteMessage, NonFiniteNumbersFailTheWholeMessage)
{
    using namespace Msg;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The bad value stands in different places, first, middle or last, so checking just one member
    // of a message would not be enough.
    const RemoteMessage cases[] = {
        Move{nan, 0, 0}, Move{0, 0, inf}, MoveTo{0, -inf, 1}, Swipe{3, nan, 0, GesturePhase::began},
        Pinch{2, inf, GesturePhase::changed}, Scroll{0, nan}, ScrollEnded{inf, 0}, Ping{nan},
        TouchAt{nan, 0.5, 1}, Pong{-inf, true},
    };
    for (const auto &message : cases) {
        SCOPED_TRACE(caseName(message).toStdString());
        EXPECT_EQ(wireEncoder().encode(message), std::nullopt);
    }
}

TEST(RemoteMessage, DoublesComeBackBitForBit)
{
    // Covers the smallest subnormal, 5e-324, the largest finite values of both signs, and
    // fractions without an exact binary form. 9007199254740993 is 2^53 + 1, which a double cannot
    // hold, so the literal itself is already rounded before it is encoded.
    const double values[] = {0.1, 1.0 / 3, -1e-300, 5e-324, DBL_MAX, -DBL_MAX, 1e21, 123456789.125,
                             9007199254740993.0, 0.0, 812.5, -1.25, 1e-7, 2.5e-5};
    for (const double v : values) {
        SCOPED_TRACE(v);
        const QByteArray json = encoded(Msg::Ping{v});
        const auto ping = decodedAs<Msg::Ping>(json);
        EXPECT_EQ(ping.t, v);
        // A standard reader sees the same number.
        EXPECT_EQ(parsed(json)[u"ping"_qs][u"t"_qs].toDouble(), v);
    }
    // The shortest digits that read back to the same double are written, not the long expansion of
    // the stored value.
    EXPECT_EQ(encoded(Msg::Ping{0.1}), R"({"ping":{"t":0.1}})");
}

TEST(RemoteMessage, NumbersIgnoreTheLocale)
{
    // Declared outside the block so that the text written under the Romanian locale can be
    // compared once that locale object is gone.
    QByteArray json;
    {
        test::RomanianLocale romanian;
        KELVOR_REQUIRE_ROMANIAN_LOCALE(romanian);
        ASSERT_STREQ(::localeconv()->decimal_point, ",") << "the locale writes decimal commas";
        json = encoded(Msg::TouchAt{0.25, 1234567.5, 1234567});
        // And reads them back with the same decoder, whatever the locale.
        EXPECT_EQ(decodedAs<Msg::TouchAt>(json).y, 1234567.5);
    }
    // Large values show grouping as well as the decimal sign: the locale must put neither a comma
    // for the point nor separators between the thousands.
    EXPECT_EQ(json, R"({"touchAt":{"x":0.25,"y":1234567.5,"phase":1234567}})");
}

TEST(RemoteMessage, StringsAreEscapedAndWrittenAsUtf8)
{
    QString text = u"\"quote\" \\back\\ é 😀 \u2028 \x7f end"_qs;
    // Appends every control character from U+0000 to U+001F. The zero does not end the text,
    // because QString keeps its length separately.
    for (char16_t c = 0; c < 0x20; ++c)
        text += QChar(c);

    const QByteArray json = encoded(Msg::Text{text});
    // The cast matters where char is signed: the bytes of é and of the emoji would be negative
    // there and fail a comparison with 0x20.
    for (const char byte : json)
        EXPECT_GE(static_cast<unsigned char>(byte), 0x20) << "raw control byte in the output";
    EXPECT_TRUE(json.contains(R"(\"quote\")"));
    EXPECT_TRUE(json.contains(R"(\\back\\)"));
    EXPECT_TRUE(json.contains(R"(\u0000)"));
    // A line feed is written in the six-character form, not as \n. Both mean the same to a reader,
    // but this fixes which one the writer uses.
    EXPECT_TRUE(json.contains(R"(\u000a)"));
    EXPECT_TRUE(json.contains(R"(\u001f)"));
    EXPECT_TRUE(json.contains("\xc3\xa9"));           // é as UTF-8, not escaped
    EXPECT_TRUE(json.contains("\xf0\x9f\x98\x80"));   // a surrogate pair becomes one 4-byte sequence

    EXPECT_EQ(parsed(json)[u"text"_qs][u"_0"_qs].toString(), text);
    EXPECT_EQ(decodedAs<Msg::Text>(json).text, text);
}

TEST(RemoteMessage, LoneSurrogatesBecomeTheReplacementCharacter)
{
    // A high half followed by b, and a low half with no high one before it. Neither forms a pair,
    // so each becomes U+FFFD, the bytes EF BF BD, and the rest of the message is still sent.
    const QString text = u"a"_qs + QChar(0xD800) + u"b"_qs + QChar(0xDC00);
    const QByteArray json = encoded(Msg::Text{text});
    // The literal is split before b because b is a hexadecimal digit, and \xbd followed directly
    // by it would be read as one longer escape.
    EXPECT_EQ(json, "{\"text\":{\"_0\":\"a\xef\xbf\xbd" "b\xef\xbf\xbd\"}}");
    EXPECT_EQ(decodedAs<Msg::Text>(json).text, u"a\uFFFDb\uFFFD"_qs);
}

TEST(RemoteMessage, LargeAppListRoundTrips)
{
    Msg::Apps apps;
    for (int i = 0; i < 50; ++i) {
        // Left uninitialized because the loop below fills all 4096 bytes before they are read.
        QByteArray icon(4096, Qt::Uninitialized);
        // Steps of 7 modulo 256 pass through every byte value, so each icon holds zeros, quotes
        // and high bytes. The term with i shifts the pattern, which makes icons of neighbouring
        // applications differ.
        for (int j = 0; j < icon.size(); ++j)
            icon[j] = char((i * 31 + j * 7) & 0xFF);
        // Every fifth application has no icon. The other 40 grow from 4096 bytes to 5464
        // characters of base64 each, over 218000 in all.
        apps.apps.push_back({u"App %1"_qs.arg(i), u"com.example.app%1"_qs.arg(i),
                             i % 5 == 0 ? std::nullopt : std::optional<QByteArray>(icon)});
    }
    const auto back = decodedAs<Msg::Apps>(encoded(apps));
    EXPECT_EQ(back.apps, apps.apps);
}

// A list longer than the app keeps costs only a walk over its bytes past the kept entries: those
// are checked as JSON and never become values; a list up to the bound decodes as it always did.
TEST(RemoteMessage, AppListsAreCutToTheKeptEntriesBeforeTheyBecomeValues)
{
    // An entry depends on its index alone, so the first 1000 of any longer list equal
    // entries(1000). That lets one expected list serve all the cases below. Odd entries have an
    // icon and even ones none.
    const auto entries = [](std::size_t count) {
        std::vector<MacApp> apps;
        for (std::size_t i = 0; i < count; ++i)
            apps.push_back({u"App %1"_qs.arg(i), u"app.%1"_qs.arg(i), i % 2 ? std::optional<QByteArray>("\x89PNG") : std::nullopt});
        return apps;
    };
    const auto list = [&](std::size_t count, const QByteArray &tail = {}) {
        QByteArray json = encoded(Msg::Apps{entries(count)});
        // Three bytes from the end is the position of the bracket that closes the list, so the
        // tail lands inside it after the last entry. It must therefore begin with a comma; an
        // empty tail changes nothing.
        json.insert(json.size() - 3, tail);   // before "]}}"
        return json;
    };
    struct Case {
        const char *name;
        QByteArray json;
        std::optional<std::size_t> leftOut;   // none: the message does not decode
    };
    // The list keeps 1000 entries and leftOut counts the rest, so 5000 give 4000. The tail of a
    // number, an object, a string and null counts as 4 although none is an application. Past the
    // bound the JSON must still be well formed: an object with a missing value, or a list cut
    // before its closing bracket, fails the whole message. The escaped key is the same name once
    // decoded, and the array under "more" must not be taken for the list.
    const Case cases[] = {
        {"a list at the bound, long enough to be walked first", list(1000), 0},
        {"one entry over the bound", list(1001), 1},
        {"many entries over the bound", list(5000), 4000},
        {"entries past the bound are only JSON, not applications", list(1000, R"(,1,{"x":[{}]},"y",null)"), 4},
        {"the key spelled with an escape", list(1500).replace("\"apps\"", "\"\\u0061pps\""), 500},
        {"a member beside the list", list(1200).replace("{\"_0\":", "{\"more\":[1,2],\"_0\":"), 200},
        {"broken JSON past the bound", list(1200, ",{\"name\":}"), std::nullopt},
        {"an unclosed list", list(1200).chopped(3), std::nullopt},
    };
    const std::vector<MacApp> kept = entries(1000);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const auto message = decoded(c.json, &error);
        // A refused message has nothing more to compare, so the case ends after its error is
        // checked.
        if (!c.leftOut) {
            EXPECT_FALSE(message.has_value());
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        ASSERT_TRUE(message.has_value()) << error.toStdString();
        const auto *apps = std::get_if<Msg::Apps>(&*message);
        ASSERT_NE(apps, nullptr);
        EXPECT_EQ(apps->apps, kept);
        EXPECT_EQ(apps->leftOut, *c.leftOut);
    }
}

// The name depends on the alternative alone, not on its values, so default-built messages are
// enough here.
TEST(RemoteMessage, CaseNamesFollowTheWire)
{
    EXPECT_EQ(caseName(Msg::MoveTo{}), u"moveTo"_qs);
    EXPECT_EQ(caseName(Msg::ScreenKeyframe{}), u"screenKeyframe"_qs);
    EXPECT_EQ(caseName(Msg::AuthOK{}), u"authOK"_qs);
    EXPECT_EQ(caseName(Msg::Apps{}), u"apps"_qs);
}

// Compares addresses: repeated calls must return a reference to the same object, not to equal
// copies.
TEST(RemoteMessage, SharedEncoderAndDecoderAreOneEach)
{
    EXPECT_EQ(&wireEncoder(), &wireEncoder());
    EXPECT_EQ(&wireDecoder(), &wireDecoder());
}

TEST(SpecialKey, RawValuesAreTheCaseNamesInOrder)
{
    // The order is that of allSpecialKeys(), so a key moved within the enum fails here even when
    // its name is right. Here "delete" is the one raw value that differs from its case name, as
    // delete is a reserved word in C++.
    const QStringList expected = {
        u"returnKey"_qs, u"tab"_qs, u"space"_qs, u"delete"_qs, u"forwardDelete"_qs, u"escape"_qs, u"left"_qs,
        u"right"_qs, u"up"_qs, u"down"_qs, u"home"_qs, u"end"_qs, u"pageUp"_qs, u"pageDown"_qs, u"volumeUp"_qs,
        u"volumeDown"_qs, u"mute"_qs, u"playPause"_qs, u"next"_qs, u"previous"_qs, u"missionControl"_qs,
        u"appExpose"_qs, u"spaceLeft"_qs, u"spaceRight"_qs, u"brightnessUp"_qs, u"brightnessDown"_qs, u"start"_qs,
        u"sleep"_qs, u"shutdown"_qs,
    };
    QStringList raw;
    for (const SpecialKey key : allSpecialKeys()) {
        raw << toRaw(key);
        EXPECT_EQ(specialKeyFromRaw(toRaw(key)), key);
    }
    EXPECT_EQ(raw, expected);
    EXPECT_EQ(toRaw(SpecialKey::deleteKey), u"delete"_qs);
    // Looking up a raw value needs the exact text: the name of the case in code, another capital
    // or an empty string find nothing.
    EXPECT_EQ(specialKeyFromRaw(u"deleteKey"), std::nullopt);
    EXPECT_EQ(specialKeyFromRaw(u"Tab"), std::nullopt);
    EXPECT_EQ(specialKeyFromRaw(u""), std::nullopt);
}

TEST(StringEnumerations, ConvertBothWaysExactly)
{
    for (const auto b : {MouseButton::left, MouseButton::right, MouseButton::middle})
        EXPECT_EQ(mouseButtonFromRaw(toRaw(b)), b);
    for (const auto p : {GesturePhase::began, GesturePhase::changed, GesturePhase::ended, GesturePhase::cancelled})
        EXPECT_EQ(gesturePhaseFromRaw(toRaw(p)), p);
    EXPECT_EQ(toRaw(GesturePhase::cancelled), u"cancelled"_qs);
    EXPECT_EQ(allHostPlatforms(), (std::vector{HostPlatform::mac, HostPlatform::windows}));
    EXPECT_EQ(toRaw(HostPlatform::windows), u"windows"_qs);
    EXPECT_EQ(hostPlatformFromRaw(u"mac"), HostPlatform::mac);
    EXPECT_EQ(hostPlatformFromRaw(u"Mac"), std::nullopt);
    // A Hello message may carry "ios" as its platform, because it is plain text there, but it
    // names no HostPlatform.
    EXPECT_EQ(hostPlatformFromRaw(u"ios"), std::nullopt);
    // The blank at the end is not trimmed away before the comparison.
    EXPECT_EQ(mouseButtonFromRaw(u"left "), std::nullopt);
}

TEST(KeyModifiers, SetOperationsWorkOnTheRawByte)
{
    // Command is 1 and shift is 8, which gives the raw 9 below.
    const KeyModifiers commandShift{KeyModifiers::command, KeyModifiers::shift};
    EXPECT_EQ(commandShift.rawValue, 9);
    EXPECT_TRUE(commandShift.contains(KeyModifiers{KeyModifiers::shift}));
    EXPECT_FALSE(commandShift.contains(KeyModifiers{KeyModifiers::option}));
    EXPECT_TRUE(KeyModifiers{KeyModifiers::command}.isSubset(commandShift));
    EXPECT_TRUE(commandShift.isDisjoint(KeyModifiers{KeyModifiers::windows}));
    EXPECT_EQ(commandShift.subtracting(KeyModifiers{KeyModifiers::command}).rawValue, 8);
    // 9 xor 0x88 drops the shared bit 8 and keeps 1 and 0x80, which gives 0x81.
    EXPECT_EQ(commandShift.symmetricDifference(KeyModifiers(std::uint8_t(0x88))).rawValue, 0x81);

    KeyModifiers m(std::uint8_t(0xE0));   // bits without a member survive
    // Control is 4, so 0xE0 becomes 0xE4; removing 0x20 then leaves 0xC4. Neither step clears the
    // other bits that have no member.
    m.insert(KeyModifiers{KeyModifiers::control});
    EXPECT_EQ(m.rawValue, 0xE4);
    m.remove(KeyModifiers(std::uint8_t(0x20)));
    EXPECT_EQ(m.rawValue, 0xC4);
    EXPECT_TRUE(KeyModifiers().isEmpty());
    EXPECT_NE(qHash(KeyModifiers(std::uint8_t(1))), qHash(KeyModifiers(std::uint8_t(2))));
}

TEST(MacApp, EqualityAndHashSeeTheIcon)
{
    const MacApp bare{u"A"_qs, u"a"_qs, std::nullopt};
    // An icon that is present but empty is not the same as no icon, so this differs from the one
    // above in equality and in hash.
    const MacApp emptyIcon{u"A"_qs, u"a"_qs, QByteArray()};
    const MacApp icon{u"A"_qs, u"a"_qs, QByteArray("png")};
    EXPECT_EQ(bare, (MacApp{u"A"_qs, u"a"_qs, std::nullopt}));
    EXPECT_NE(bare, emptyIcon);
    EXPECT_NE(emptyIcon, icon);
    EXPECT_NE(qHash(bare), qHash(emptyIcon));
    // Equal applications must hash alike even when built separately, or a hashed container would
    // not find them again.
    EXPECT_EQ(qHash(icon), qHash(MacApp{u"A"_qs, u"a"_qs, QByteArray("png")}));
}

TEST(MacApp, JsonFormMatchesTheWireAndTheCache)
{
    const MacApp app{u"Safari"_qs, u"com.apple.Safari"_qs, QByteArray("\x89PNG")};
    // Takes the application out of a whole encoded message, so that macAppToJson is held to the
    // same form as the wire encoder. The two must change together.
    const QJsonObject onWire = parsed(encoded(Msg::Apps{{app}}))[u"apps"_qs][u"_0"_qs].toArray().at(0).toObject();
    EXPECT_EQ(macAppToJson(app), onWire);
    // With false the icon is left out even though the application has one, so reading that form
    // back gives nullopt for it.
    EXPECT_FALSE(macAppToJson(app, false).contains(u"icon"_qs));
    EXPECT_EQ(macAppFromJson(macAppToJson(app)), app);
    EXPECT_EQ(macAppFromJson(macAppToJson(app, false)), (MacApp{app.name, app.bundleID, std::nullopt}));

    // Name and bundle id are both required and must be strings. An icon that is present but not
    // valid base64, such as the unpadded Zg, refuses the whole application instead of dropping the
    // icon, while a null icon counts as none.
    EXPECT_EQ(macAppFromJson(QJsonObject{{u"name"_qs, u"A"_qs}}), std::nullopt);
    EXPECT_EQ(macAppFromJson(QJsonObject{{u"bundleID"_qs, u"a"_qs}}), std::nullopt);
    EXPECT_EQ(macAppFromJson(QJsonObject{{u"name"_qs, u"A"_qs}, {u"bundleID"_qs, 3}}), std::nullopt);
    EXPECT_EQ(macAppFromJson(QJsonObject{{u"name"_qs, u"A"_qs}, {u"bundleID"_qs, u"a"_qs}, {u"icon"_qs, u"Zg"_qs}}),
              std::nullopt);
    EXPECT_EQ(macAppFromJson(QJsonObject{{u"name"_qs, u"A"_qs}, {u"bundleID"_qs, u"a"_qs}, {u"icon"_qs, QJsonValue()}}),
              (MacApp{u"A"_qs, u"a"_qs, std::nullopt}));
}

} // namespace
