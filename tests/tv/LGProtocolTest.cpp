/*
 * Calls the LG protocol helpers directly with fixed input, with no driver or socket involved. They
 * cover the path a command takes: movement is gathered into whole steps, steps and buttons are
 * spelled as pointer frames, and other keys become requests in JSON. The way back is covered by
 * reading the set's messages, and the addresses of both sockets are checked as well. Larger tests
 * walk a table and put the row's name in the trace, so that a failure tells which case broke.
 */
#include "Kelvor/tv/LGProtocol.h"
#include "tv/TVStateLog.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <limits>

namespace {

using namespace LGProtocol;
using Step = Carry::Step;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();
// For an integer type lowest() is the same as min(), here -2147483648.
constexpr std::int32_t int32Min = std::numeric_limits<std::int32_t>::lowest();

// Carry adds each movement to what was left over, truncates the sum towards zero, returns that as
// the step and keeps the rest. Three moves of 0.4 add up to 1.2: the first two return nothing, the
// third returns 1 and leaves 0.2.
TEST(LGCarry, SendsWholeStepsAndKeepsTheFractions)
{
    // An empty step means that neither axis reached a whole unit or that the input was dropped, so
    // there is nothing to send.
    struct Move { bool scroll; double dx, dy; std::optional<Step> step; };
    // The four numbers are the remainders after the row's last move: x and y for moving, sx and sy
    // for scrolling. The two pairs must not mix.
    struct Case { const char *name; std::vector<Move> moves; double x, y, sx, sy; };
    // A scroll of 10 becomes -10/3, about -3.33, so the step is -3 and -0.33 stays. Input that is
    // not finite leaves earlier fractions untouched. A clamped move leaves a remainder of 0; if
    // the excess were kept, the 1.5 that follows 1e30 could not give a step of 1.
    const Case cases[] = {
        {"three moves of 0.4 make one step",
         {{false, 0.4, 0, std::nullopt}, {false, 0.4, 0, std::nullopt}, {false, 0.4, 0, Step{1, 0}}}, 0.2, 0, 0, 0},
        {"truncated towards zero", {{false, -2.7, 1.2, Step{-2, 1}}}, -0.7, 0.2, 0, 0},
        {"fractions of both signs cancel", {{false, 0.6, 0, std::nullopt}, {false, -0.6, 0, std::nullopt}}, 0, 0, 0, 0},
        {"scroll is inverted and a third", {{true, 0, 10, Step{0, -3}}}, 0, 0, 0, -10.0 / 3 + 3},
        {"scroll keeps its own fractions", {{true, 2, 0, std::nullopt}, {false, 0.5, 0, std::nullopt}}, 0.5, 0, -2.0 / 3, 0},
        {"an infinite move is dropped", {{false, 0.5, 0, std::nullopt}, {false, inf, 0, std::nullopt}}, 0.5, 0, 0, 0},
        {"a NaN move is dropped", {{false, 0, nan, std::nullopt}}, 0, 0, 0, 0},
        {"an infinite scroll is dropped", {{true, -inf, 0, std::nullopt}}, 0, 0, 0, 0},
        {"a huge move is clamped to 32 bits", {{false, 1e30, -3.4e38, Step{int32Max, int32Min}}}, 0, 0, 0, 0},
        {"after a huge move small ones work again",
         {{false, 1e30, 0, Step{int32Max, 0}}, {false, 1.5, 0, Step{1, 0}}}, 0.5, 0, 0, 0},
        {"a huge scroll is clamped too", {{true, 0, 1e300, Step{0, int32Min}}}, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Carry carry;
        // The moves of a row share one Carry, so their order matters; each row starts with a new
        // one.
        for (const auto &move : c.moves)
            EXPECT_EQ(move.scroll ? carry.scroll(move.dx, move.dy) : carry.move(move.dx, move.dy), move.step);
        // Values such as 0.4 have no exact binary form, so the remainders are compared with a
        // tolerance, whereas the steps must match exactly.
        EXPECT_NEAR(carry.x, c.x, 1e-9);
        EXPECT_NEAR(carry.y, c.y, 1e-9);
        EXPECT_NEAR(carry.sx, c.sx, 1e-9);
        EXPECT_NEAR(carry.sy, c.sy, 1e-9);
    }
}

// Each field is a name:value line and a blank line ends the frame. The text is compared whole, so
// a lost newline or a changed field order fails.
TEST(LGPointerFrames, AreExactText)
{
    EXPECT_EQ(moveFrame(-2, 1), u"type:move\ndx:-2\ndy:1\ndown:0\n\n"_qs);
    EXPECT_EQ(scrollFrame(0, -3), u"type:scroll\ndx:0\ndy:-3\n\n"_qs);
    EXPECT_EQ(buttonFrame(u"HOME"_qs), u"type:button\nname:HOME\n\n"_qs);
    EXPECT_EQ(clickFrame(), u"type:click\n\n"_qs);
    EXPECT_EQ(moveFrame(int32Min, int32Max), u"type:move\ndx:-2147483648\ndy:2147483647\ndown:0\n\n"_qs);
}

// In these rows the playing flag matters for playPause alone: pause while playing, play otherwise.
// The plain play key gives play even when the flag is false.
TEST(LGKeys, EveryKeyIsAButtonOrARequest)
{
    struct Case { TVKey key; bool playing; KeyAction action; };
    const Case cases[] = {
        {TVKey::up, true, Button{u"UP"_qs}},
        {TVKey::ok, true, Button{u"ENTER"_qs}},
        {TVKey::back, true, Button{u"BACK"_qs}},
        {TVKey::mute, true, Button{u"MUTE"_qs}},
        {TVKey::captions, true, Button{u"CC"_qs}},
        {TVKey::channelDown, true, Button{u"CHANNELDOWN"_qs}},
        {TVKey::digit0, true, Button{u"0"_qs}},
        {TVKey::digit7, true, Button{u"7"_qs}},
        {TVKey::volumeUp, true, Request{u"audio/volumeUp"_qs, {}}},
        {TVKey::playPause, true, Request{u"media.controls/pause"_qs, {}}},
        {TVKey::playPause, false, Request{u"media.controls/play"_qs, {}}},
        {TVKey::play, false, Request{u"media.controls/play"_qs, {}}},
        {TVKey::next, true, Request{u"media.controls/fastForward"_qs, {}}},
        {TVKey::previous, true, Request{u"media.controls/rewind"_qs, {}}},
        {TVKey::power, true, Request{u"system/turnOff"_qs, {}}},
        {TVKey::powerOff, true, Request{u"system/turnOff"_qs, {}}},
        {TVKey::deleteKey, true, Request{u"com.webos.service.ime/deleteCharacters"_qs, test::parse(R"({"count":1})")}},
        {TVKey::input, true, Request{u"system.launcher/launch"_qs, test::parse(R"({"id":"com.webos.app.inputpicker"})")}},
        {TVKey::settings, true, Request{u"system.launcher/launch"_qs, test::parse(R"({"id":"com.palm.app.settings"})")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(toRaw(c.key).toStdString());
        EXPECT_EQ(keyAction(c.key, c.playing), c.action);
    }
    // The table above is a sample. This loop goes through the whole key list, so a key added
    // without a mapping shows up as an empty button name or URI.
    for (TVKey key : allTVKeys()) {
        const KeyAction action = keyAction(key, true);
        const bool named = std::holds_alternative<Button>(action) ? !std::get<Button>(action).name.isEmpty()
                                                                  : !std::get<Request>(action).uri.isEmpty();
        EXPECT_TRUE(named) << toRaw(key).toStdString();
    }
}

TEST(LGMessages, RegistrationAndRequests)
{
    const QJsonObject payload = registerPayload();
    EXPECT_EQ(payload.value(u"forcePairing"_qs), QJsonValue(false));
    EXPECT_EQ(payload.value(u"pairingType"_qs), QJsonValue(u"PROMPT"_qs));
    const QJsonObject manifest = payload.value(u"manifest"_qs).toObject();
    EXPECT_EQ(manifest.value(u"appVersion"_qs), QJsonValue(u"1.1"_qs));
    EXPECT_EQ(manifest.value(u"manifestVersion"_qs), QJsonValue(1));
    const QJsonArray permissions = manifest.value(u"permissions"_qs).toArray();
    // The length with the first, tenth and last entries pins the permission list without repeating
    // it. The assertion comes first because the indexing below needs the entries to exist.
    ASSERT_EQ(permissions.size(), 25);
    EXPECT_EQ(permissions.first(), QJsonValue(u"APP_TO_APP"_qs));
    EXPECT_EQ(permissions[9], QJsonValue(u"CONTROL_MOUSE_AND_KEYBOARD"_qs));
    EXPECT_EQ(permissions.last(), QJsonValue(u"WRITE_NOTIFICATION_TOAST"_qs));

    EXPECT_EQ(registration({{u"a"_qs, 1}}), test::parse(R"({"id":"register_0","type":"register","payload":{"a":1}})"));
    // With no payload given, the request still has a payload member, an empty object.
    EXPECT_EQ(request(u"c2"_qs, u"ssap://audio/volumeUp"_qs),
              test::parse(R"({"id":"c2","type":"request","uri":"ssap://audio/volumeUp","payload":{}})"));
}

// Text that is not a JSON object gives no message at all. Inside an object, a missing or wrongly
// typed type or id reads as an empty string, and a payload that is no object reads as an empty
// one, so callers must expect an empty type.
TEST(LGMessages, ReadsWhatTheTVSends)
{
    // The expected type also tells whether a message is expected: a row that sets it must set the
    // id too, since both are dereferenced below.
    struct Case { const char *name; QString text; std::optional<QString> type, id; QJsonObject payload; };
    const Case cases[] = {
        {"registered", uR"({"type":"registered","id":"register_0","payload":{"client-key":"k"}})"_qs,
         u"registered"_qs, u"register_0"_qs, test::parse(R"({"client-key":"k"})")},
        {"no id, no payload", uR"({"type":"error"})"_qs, u"error"_qs, u""_qs, {}},
        {"payload of another kind", uR"({"type":"response","id":"x","payload":[1]})"_qs, u"response"_qs, u"x"_qs, {}},
        {"type that is not text", uR"({"type":5,"id":true})"_qs, u""_qs, u""_qs, {}},
        {"an array", u"[1,2]"_qs, std::nullopt, std::nullopt, {}},
        {"not JSON", u"type:button"_qs, std::nullopt, std::nullopt, {}},
        {"empty", QString(), std::nullopt, std::nullopt, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto message = readMessage(c.text);
        ASSERT_EQ(message.has_value(), c.type.has_value());
        if (!message)
            continue;
        EXPECT_EQ(message->type, *c.type);
        EXPECT_EQ(message->id, *c.id);
        EXPECT_EQ(message->payload, c.payload);
    }
    EXPECT_EQ(payloadText(test::parse(R"({"k":"v"})"), u"k"_qs), u"v"_qs);
    EXPECT_EQ(payloadText(test::parse(R"({"k":7})"), u"k"_qs), std::nullopt);
    // A string of 5000 characters is refused although its type is right, so payloadText also
    // limits the length.
    EXPECT_EQ(payloadText({{u"k"_qs, QString(5000, u'a')}}, u"k"_qs), std::nullopt);
}

TEST(LGAddresses, MainAndPointerSockets)
{
    // The flag picks scheme and port together: wss with 3001, ws with 3000. An IPv6 address needs
    // brackets, or its colons would run into the port.
    EXPECT_EQ(mainUrl(u"10.0.0.5"_qs, true)->toString(), u"wss://10.0.0.5:3001/"_qs);
    EXPECT_EQ(mainUrl(u"10.0.0.5"_qs, false)->toString(), u"ws://10.0.0.5:3000/"_qs);
    EXPECT_EQ(mainUrl(u"fd00::5"_qs, true)->toString(), u"wss://[fd00::5]:3001/"_qs);
    EXPECT_EQ(mainUrl(u"bad host"_qs, true), std::nullopt);

    struct Case { const char *name; QString path; bool valid; };
    // A pointer address must be absolute, use ws or wss and name a host. The http row has a host
    // and fails on its scheme alone.
    const Case cases[] = {
        {"wss", u"wss://10.0.0.5:3001/resources/ab/netinput.pointer.sock"_qs, true},
        {"ws", u"ws://10.0.0.5:3000/resources/ab/netinput.pointer.sock"_qs, true},
        {"http", u"http://10.0.0.5/x"_qs, false},
        {"no host", u"ws:///x"_qs, false},
        {"relative", u"/resources/ab"_qs, false},
        {"garbage", u"::::"_qs, false},
        {"empty", QString(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pointerUrl(c.path).has_value(), c.valid);
    }
}

} // namespace
