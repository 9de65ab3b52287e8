// The LG driver against the fake LG set, in the test environment (the credentials live in its
// Secret Service; the set takes a loopback address of its own for its fixed ports).

#include "Kelvor/tv/LGDriver.h"
#include "peers/TestLGSet.h"
#include "tv/TVSetFixture.h"

#include <gtest/gtest.h>

namespace {

using test::failedLine;
using LGFixture = test::TVSetFixture<TestLGSet, LGDriver, TVBrand::lg>;

// Both connections run on one fixture, so what the set records adds up: three main messages after
// the first connection, six after the second. The counts and indexes below depend on that.
TEST(LGDriver, FirstPairingThenAPinnedConnectionWithoutPrompt)
{
    KELVOR_REQUIRE_TEST_ENV();
    LGFixture fixture;
    ASSERT_TRUE(fixture.set);
    EXPECT_EQ(fixture.connectOnce(), (QStringList{u"connecting"_qs, u"waitingForApproval"_qs, u"connected"_qs}));

    const auto credentials = loadTVCredentials(fixture.tv.id);
    ASSERT_TRUE(credentials);
    // The size is asserted before first() is used, because first() on an empty list is undefined.
    ASSERT_EQ(fixture.set->clientKeys().size(), 1);
    EXPECT_EQ(credentials->key, fixture.set->clientKeys().first());
    EXPECT_EQ(credentials->certificateHash, fixture.set->certificateHash());
    // The length is taken from the JSON form, so this covers the encoding and not just the hash in
    // memory. Padded Base64 turns 32 bytes into 44 characters.
    EXPECT_EQ(tvCredentialsToJson(*credentials).value(u"certificateHash"_qs).toString().size(), 44);

    // The list pins the order too: the system query goes out before the registration, and the
    // pointer socket is asked for after it.
    const auto first = fixture.set->mainMessages();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0], test::parse(R"({"id":"sysinfo","type":"request","uri":"ssap://system/getSystemInfo","payload":{}})"));
    EXPECT_EQ(first[1].value(u"id"_qs), QJsonValue(u"register_0"_qs));
    EXPECT_EQ(first[1].value(u"type"_qs), QJsonValue(u"register"_qs));
    EXPECT_EQ(first[1].value(u"payload"_qs).toObject(), LGProtocol::registerPayload()) << "no client key yet";
    EXPECT_EQ(first[2], test::parse(R"({"id":"pointer","type":"request",
        "uri":"ssap://com.webos.service.networkinput/getPointerInputSocket","payload":{}})"));

    // The second connection brings the key, so the set does not ask again.
    EXPECT_EQ(fixture.connectOnce(), (QStringList{u"connecting"_qs, u"connected"_qs}));
    EXPECT_EQ(fixture.set->prompts(), 1);
    const auto second = fixture.set->mainMessages();
    // Three messages from the first connection plus three from the second. Index 4 is therefore
    // the second registration, the one that must carry the stored key.
    ASSERT_EQ(second.size(), 6u);
    EXPECT_EQ(second[4].value(u"payload"_qs).toObject().value(u"client-key"_qs),
              QJsonValue(fixture.set->clientKeys().first()));
    EXPECT_EQ(fixture.set->connections(false), 0) << "never the plain port";
}

// What each command becomes on the wire: requests compared as parsed JSON (the member order is the
// serialiser's), pointer frames byte for byte.
TEST(LGDriver, CommandsOnTheWire)
{
    KELVOR_REQUIRE_TEST_ENV();
    using namespace TVCommands;
    LGFixture fixture;
    ASSERT_TRUE(fixture.set);
    test::StateLog log;
    auto driver = fixture.pairedDriver(log);
    ASSERT_TRUE(log.connected());
    // Connecting has already put messages on the main socket. Their count is kept so that the
    // comparison below starts at the first command's request.
    const size_t before = fixture.set->mainMessages().size();

    const auto &catalogue = TVApp::catalogue();
    // Fifteen commands give five pointer frames and seven requests. The move of 0.3 only adds to
    // the carry, the button press has no frame, and one launch has no LG id. The two playPause
    // keys become pause and then play; the play key between them does not change what the toggle
    // sends next.
    const TVCommand commands[] = {
        PointerMove{-2.7, 1.2}, PointerMove{0.3, 0}, PointerScroll{0, 10}, PointerButton{true}, PointerClick{},
        Key{TVKey::home}, Key{TVKey::digit7}, Key{TVKey::volumeUp}, Key{TVKey::playPause}, Key{TVKey::play},
        Key{TVKey::playPause}, Key{TVKey::deleteKey}, Text{u"Bună ziua"_qs}, Launch{catalogue[0]}, Launch{catalogue[5]},
    };
    for (const auto &command : commands)
        driver->send(command);

    // HOME and the digit travel as button frames on the pointer socket, while volume, media and
    // text keys are requests on the main one. The scroll of 10 arrives as -3: inverted, divided by
    // three and truncated.
    const QStringList frames = {
        u"type:move\ndx:-2\ndy:1\ndown:0\n\n"_qs, u"type:scroll\ndx:0\ndy:-3\n\n"_qs, u"type:click\n\n"_qs,
        u"type:button\nname:HOME\n\n"_qs, u"type:button\nname:7\n\n"_qs,
    };
    const std::vector<QJsonObject> requests = {
        test::parse(R"({"id":"c2","type":"request","uri":"ssap://audio/volumeUp","payload":{}})"),
        test::parse(R"({"id":"c3","type":"request","uri":"ssap://media.controls/pause","payload":{}})"),
        test::parse(R"({"id":"c4","type":"request","uri":"ssap://media.controls/play","payload":{}})"),
        test::parse(R"({"id":"c5","type":"request","uri":"ssap://media.controls/play","payload":{}})"),
        test::parse(R"({"id":"c6","type":"request","uri":"ssap://com.webos.service.ime/deleteCharacters","payload":{"count":1}})"),
        test::parse(R"({"id":"c7","type":"request","uri":"ssap://com.webos.service.ime/insertText","payload":{"text":"Bună ziua","replace":0}})"),
        test::parse(R"({"id":"c8","type":"request","uri":"ssap://system.launcher/launch","payload":{"id":"youtube.leanback.v4"}})"),
    };
    // Frames and requests arrive over separate sockets, so neither list being complete says
    // anything about the other. Both are waited for.
    ASSERT_TRUE(test::waitFor([&] {
        return fixture.set->pointerFrames().size() >= frames.size()
            && fixture.set->mainMessages().size() >= before + requests.size();
    }));
    // The wait above ends as soon as enough has arrived. This pause lets a surplus frame or
    // request come in, so that the exact comparisons would catch it.
    test::spin(200);
    EXPECT_EQ(fixture.set->pointerFrames(), frames);
    const auto main = fixture.set->mainMessages();
    EXPECT_EQ(std::vector<QJsonObject>(main.begin() + qsizetype(before), main.end()), requests);
    EXPECT_EQ(driver->nextID(), 9) << "the launch without an LG id used no id";
    // Traced for x: -2.7 sends -2 and keeps -0.7, then 0.3 brings it to -0.4, which is no whole
    // step. For y, 1.2 sends 1 and keeps 0.2.
    EXPECT_NEAR(driver->carry().x, -0.4, 1e-9);
    EXPECT_NEAR(driver->carry().y, 0.2, 1e-9);
    driver->disconnect();
}

TEST(LGDriver, QueuesTwentyCommandsUntilBothSocketsExist)
{
    KELVOR_REQUIRE_TEST_ENV();
    LGFixture fixture;
    ASSERT_TRUE(fixture.set);
    fixture.pairedBefore();
    test::StateLog log;
    auto driver = fixture.driver(log);
    // The commands are sent before connect(), so none can leave at once. Numbering them shows
    // which survive a full queue: 1 to 20 are kept in order, and 21 to 25 are dropped.
    for (int n = 1; n <= 25; ++n)
        driver->send(TVCommands::Text{QString::number(n)});
    driver->connect();
    ASSERT_TRUE(test::waitFor([&] { return log.connected(); }));

    // The main socket also carries the connection's own messages, so only the insertText requests
    // are picked out.
    const auto texts = [&] {
        QStringList sent;
        for (const auto &message : fixture.set->mainMessages())
            if (message.value(u"uri"_qs).toString().endsWith(u"/insertText"))
                sent << message.value(u"payload"_qs).toObject().value(u"text"_qs).toString();
        return sent;
    };
    ASSERT_TRUE(test::waitFor([&] { return texts().size() >= 20; }));
    test::spin(200);
    QStringList expected;
    for (int n = 1; n <= 20; ++n)
        expected << QString::number(n);
    EXPECT_EQ(texts(), expected);
    driver->disconnect();
}

} // namespace
