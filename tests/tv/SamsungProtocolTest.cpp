/*
 * Table-driven checks of how a Samsung TV is addressed, commanded and understood: the WebSocket
 * URL, the key names, the JSON sent and the JSON received. The functions under test turn plain
 * values into plain values, so no TV or socket is involved. Where a result may be missing, the
 * tables hold an optional, and std::nullopt is the expected refusal.
 */
#include "Kelvor/tv/SamsungProtocol.h"
#include "tv/TVStateLog.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

namespace {

using namespace SamsungProtocol;

TEST(SamsungAddress, CarriesTheNameAndOnlyOnTheSecurePortTheToken)
{
    struct Case { const char *name; QString host; bool secure; std::optional<QString> token; std::optional<QString> url; };
    // The secure flag picks both scheme and port: wss with 8002, ws with 8001. The token a+b/c=&d
    // must be escaped, because a bare & would end the item after a+b/c= and leave d as an item of
    // its own. An empty host and tv?x both yield no URL.
    const Case cases[] = {
        {"secure, first pairing", u"10.0.0.7"_qs, true, std::nullopt,
         u"wss://10.0.0.7:8002/api/v2/channels/samsung.remote.control?name=S2Vsdm9y"_qs},
        {"secure with a token", u"10.0.0.7"_qs, true, u"12345678"_qs,
         u"wss://10.0.0.7:8002/api/v2/channels/samsung.remote.control?name=S2Vsdm9y&token=12345678"_qs},
        {"plain never carries the token", u"10.0.0.7"_qs, false, u"12345678"_qs,
         u"ws://10.0.0.7:8001/api/v2/channels/samsung.remote.control?name=S2Vsdm9y"_qs},
        {"a token that would break the query", u"tv.local"_qs, true, u"a+b/c=&d"_qs,
         u"wss://tv.local:8002/api/v2/channels/samsung.remote.control?name=S2Vsdm9y&token=a%2Bb%2Fc%3D%26d"_qs},
        {"IPv6 in brackets", u"fd00::7"_qs, true, std::nullopt,
         u"wss://[fd00::7]:8002/api/v2/channels/samsung.remote.control?name=S2Vsdm9y"_qs},
        {"no host", QString(), true, std::nullopt, std::nullopt},
        {"a host that is no host", u"tv?x"_qs, true, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto url = channelUrl(c.host, c.secure, c.token);
        // Compared fully encoded, so that the percent escapes themselves are part of the check.
        EXPECT_EQ(url ? std::optional(url->toString(QUrl::FullyEncoded)) : std::nullopt, c.url);
        // Reads the token back out of the query, which shows that the escaping loses nothing.
        if (url && c.token && c.secure) {
            EXPECT_EQ(QUrlQuery(*url).queryItemValue(u"token"_qs, QUrl::FullyDecoded), *c.token);
        }
    }
}

TEST(SamsungKeys, NamesOfTheKeys)
{
    struct Case { TVKey key; bool playing; std::optional<QString> name; };
    // The playing flag decides playPause: true gives KEY_PAUSE, false gives KEY_PLAY. The explicit
    // pause key stays KEY_PAUSE even when nothing plays, and deleteKey has no name here.
    const Case cases[] = {
        {TVKey::ok, true, u"KEY_ENTER"_qs},
        {TVKey::back, true, u"KEY_RETURN"_qs},
        {TVKey::volumeDown, true, u"KEY_VOLDOWN"_qs},
        {TVKey::playPause, true, u"KEY_PAUSE"_qs},
        {TVKey::playPause, false, u"KEY_PLAY"_qs},
        {TVKey::pause, false, u"KEY_PAUSE"_qs},
        {TVKey::next, true, u"KEY_FF"_qs},
        {TVKey::previous, true, u"KEY_REWIND"_qs},
        {TVKey::powerOff, true, u"KEY_POWEROFF"_qs},
        {TVKey::input, true, u"KEY_SOURCE"_qs},
        {TVKey::settings, true, u"KEY_MENU"_qs},
        {TVKey::captions, true, u"KEY_SUB_TITLE"_qs},
        {TVKey::digit0, true, u"KEY_0"_qs},
        {TVKey::digit9, true, u"KEY_9"_qs},
        {TVKey::deleteKey, true, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(toRaw(c.key).toStdString());
        EXPECT_EQ(keyName(c.key, c.playing), c.name);
    }
    // Counts the named keys over the whole list, so a key that gains or loses its name is noticed
    // even without a row above. The number must change with the mapping.
    int named = 0;
    for (TVKey key : allTVKeys())
        named += keyName(key, true).has_value();
    EXPECT_EQ(named, 37);
}

TEST(SamsungMessages, KeyTextAndLaunch)
{
    // Option is the string "false", not a JSON boolean.
    EXPECT_EQ(keyMessage(u"KEY_HOME"_qs), test::parse(R"({"method":"ms.remote.control","params":{"Cmd":"Click",
        "DataOfCmd":"KEY_HOME","Option":"false","TypeOfRemote":"SendRemoteKey"}})"));
    // "Bună" as UTF-8 is 42 75 6e c4 83.
    EXPECT_EQ(textMessage(u"Bună"_qs), test::parse(R"({"method":"ms.remote.control","params":{"Cmd":"QnVuxIM=",
        "DataOfCmd":"base64","TypeOfRemote":"SendInputString"}})"));
    EXPECT_EQ(launchMessage(u"3201907018807"_qs), test::parse(R"({"method":"ms.channel.emit","params":{
        "event":"ed.apps.launch","to":"host","data":{"appId":"3201907018807","action_type":"DEEP_LINK"}}})"));
}

TEST(SamsungEvents, ReadsWhatTheSetSends)
{
    struct Case { const char *name; QString text; std::optional<Event> event; };
    // Text that is not JSON, or whose root is an array, gives no Event, while an object without an
    // event name gives one with an empty name. A token that is a number or 5000 characters long is
    // dropped, but the event itself is kept.
    const Case cases[] = {
        {"connect with a token", uR"({"event":"ms.channel.connect","data":{"token":"123","id":"x"}})"_qs,
         Event{u"ms.channel.connect"_qs, u"123"_qs}},
        {"connect without data", uR"({"event":"ms.channel.connect"})"_qs, Event{u"ms.channel.connect"_qs, std::nullopt}},
        {"a token that is a number", uR"({"event":"ms.channel.connect","data":{"token":123}})"_qs,
         Event{u"ms.channel.connect"_qs, std::nullopt}},
        {"data that is not an object", uR"({"event":"ms.channel.connect","data":"token"})"_qs,
         Event{u"ms.channel.connect"_qs, std::nullopt}},
        {"a token far too long", uR"({"event":"ms.channel.connect","data":{"token":")"_qs + QString(5000, u'1') + u"\"}}"_qs,
         Event{u"ms.channel.connect"_qs, std::nullopt}},
        {"unauthorized", uR"({"event":"ms.channel.unauthorized"})"_qs, Event{u"ms.channel.unauthorized"_qs, std::nullopt}},
        {"no event", uR"({"data":{}})"_qs, Event{QString(), std::nullopt}},
        {"an array", uR"(["ms.channel.connect"])"_qs, std::nullopt},
        {"not JSON", u"hello"_qs, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readEvent(c.text), c.event);
    }
}

} // namespace
