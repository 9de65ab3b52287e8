// The Samsung driver against the fake Samsung set, in the test environment (the credentials live
// in its Secret Service; the set takes a loopback address of its own for its fixed ports).

#include "Kelvor/tv/SamsungDriver.h"
#include "peers/TestSamsungSet.h"
#include "tv/TVSetFixture.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

namespace {

using test::failedLine;
using SamsungFixture = test::TVSetFixture<TestSamsungSet, SamsungDriver, TVBrand::samsung>;

// A missing key also gives an empty string here, so the tests that need a key to be absent ask
// hasQueryItem instead.
QString query(const QUrl &url, const QString &key)
{
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

TEST(SamsungDriver, FirstPairingWaitsForApprovalThenConnectsWithTheToken)
{
    KELVOR_REQUIRE_TEST_ENV();
    SamsungFixture fixture;   // the set's user answers after 1.5 s, beyond the driver's 1.0 s wait
    ASSERT_TRUE(fixture.set);
    EXPECT_EQ(fixture.connectOnce(), (QStringList{u"connecting"_qs, u"waitingForApproval"_qs, u"connected"_qs}));

    // A single channel means that the driver waited for the approval on its open connection and
    // did not connect again.
    ASSERT_EQ(fixture.set->channels().size(), 1u);
    const QUrl first = fixture.set->channels()[0].requestUrl;
    EXPECT_TRUE(fixture.set->channels()[0].secure);
    EXPECT_EQ(first.path(), u"/api/v2/channels/samsung.remote.control"_qs);
    EXPECT_EQ(query(first, u"name"_qs), u"S2Vsdm9y"_qs);
    // Nothing is stored before the first pairing, so there is no token to send.
    EXPECT_FALSE(QUrlQuery(first).hasQueryItem(u"token"_qs));

    const auto credentials = loadTVCredentials(fixture.tv.id);
    ASSERT_TRUE(credentials);
    ASSERT_EQ(fixture.set->tokens().size(), 1);
    EXPECT_EQ(credentials->key, fixture.set->tokens().first());
    EXPECT_EQ(credentials->certificateHash, fixture.set->certificateHash());
    EXPECT_EQ(tvCredentialsToJson(*credentials).value(u"certificateHash"_qs).toString().size(), 44);

    // Paired: the token goes along, the set answers at once, and nobody waits for approval.
    test::StateLog log;
    // The second driver has its own log, so its states are not mixed with those of the first
    // pairing. The token it sends comes from the stored credentials.
    auto second = fixture.driver(log);
    second->connect();
    ASSERT_TRUE(test::waitFor([&] { return log.connected(); }));
    // The approval wait is 1.0 s. If its check still acted after the connection was accepted,
    // waitingForApproval would appear as a third line within these 1.3 s.
    test::spin(1300);   // past the approval check
    EXPECT_EQ(log.lines, (QStringList{u"connecting"_qs, u"connected"_qs}));
    second->disconnect();
    ASSERT_EQ(fixture.set->channels().size(), 2u);
    EXPECT_EQ(query(fixture.set->channels()[1].requestUrl, u"token"_qs), fixture.set->tokens().first());
    // The count covers both connections, so the second one did not prompt the user again.
    EXPECT_EQ(fixture.set->prompts(), 1);
    EXPECT_EQ(fixture.set->connections(false), 0);
}

TEST(SamsungDriver, ThePlainChannelNeverCarriesTheToken)
{
    KELVOR_REQUIRE_TEST_ENV();
    // The secure port is off and the plain one serves, so the only way to connect is the channel
    // on which a token could be read in transit.
    SamsungFixture fixture({.ports = {TestTVSet::Port::off, TestTVSet::Port::serve}, .approvalDelayMs = 100});
    ASSERT_TRUE(fixture.set);
    // Stored without a certificate hash, so the set is not pinned to a certificate. The token is
    // there to be sent, which makes its absence from the request below meaningful.
    saveTVCredentials({u"old-token"_qs, std::nullopt}, fixture.tv.id);
    // Only reaching the connected state matters here; the states on the way are left open.
    EXPECT_TRUE(fixture.connectOnce().contains(u"connected"_qs));
    ASSERT_EQ(fixture.set->channels().size(), 1u);
    EXPECT_FALSE(fixture.set->channels()[0].secure);
    EXPECT_EQ(query(fixture.set->channels()[0].requestUrl, u"name"_qs), u"S2Vsdm9y"_qs);
    EXPECT_FALSE(QUrlQuery(fixture.set->channels()[0].requestUrl).hasQueryItem(u"token"_qs));
    EXPECT_EQ(loadTVCredentials(fixture.tv.id), (TVCredentials{u"old-token"_qs, std::nullopt}))
        << "the plain channel hands out no token, so the stored one stays";
}

TEST(SamsungDriver, CommandsOnTheWire)
{
    KELVOR_REQUIRE_TEST_ENV();
    using namespace TVCommands;
    SamsungFixture fixture;
    ASSERT_TRUE(fixture.set);
    test::StateLog log;
    auto driver = fixture.pairedDriver(log);
    ASSERT_TRUE(log.connected());

    const auto &catalogue = TVApp::catalogue();
    // Twelve commands give seven messages. The move, the scroll, the button press, the delete key
    // and one of the launches send nothing, and the click becomes KEY_ENTER. The two playPause
    // keys send pause and then play, and the play key between them does not affect that.
    const TVCommand commands[] = {
        PointerMove{40, 0}, PointerScroll{0, 200}, PointerButton{true}, PointerClick{}, Key{TVKey::deleteKey},
        Key{TVKey::playPause}, Key{TVKey::play}, Key{TVKey::playPause}, Key{TVKey::digit3}, Text{u"Bună"_qs},
        Launch{catalogue[1]}, Launch{catalogue[5]},
    };
    for (const auto &command : commands)
        driver->send(command);

    // Builds the envelope that the key messages share, so the list below shows only the key names.
    // Option is the text "false" and not a JSON boolean, and the comparison would tell the two
    // apart.
    const auto key = [](const char *name) {
        return QJsonObject{{u"method"_qs, u"ms.remote.control"_qs},
                           {u"params"_qs, QJsonObject{{u"Cmd"_qs, u"Click"_qs}, {u"DataOfCmd"_qs, QString::fromLatin1(name)},
                                                      {u"Option"_qs, u"false"_qs}, {u"TypeOfRemote"_qs, u"SendRemoteKey"_qs}}}};
    };
    // Text goes out as the Base64 of its UTF-8 bytes. "Bună" has four letters but five bytes,
    // since ă takes two, which gives eight characters with one = of padding.
    const std::vector<QJsonObject> expected = {
        key("KEY_ENTER"), key("KEY_PAUSE"), key("KEY_PLAY"), key("KEY_PLAY"), key("KEY_3"),
        test::parse(R"({"method":"ms.remote.control","params":{"Cmd":"QnVuxIM=","DataOfCmd":"base64",
            "TypeOfRemote":"SendInputString"}})"),
        test::parse(R"({"method":"ms.channel.emit","params":{"event":"ed.apps.launch","to":"host",
            "data":{"appId":"3201907018807","action_type":"DEEP_LINK"}}})"),
    };
    ASSERT_TRUE(test::waitFor([&] { return fixture.set->messages().size() >= expected.size(); }));
    // Leaves time for a message from one of the silent commands to arrive, which the exact
    // comparison would then reveal.
    test::spin(200);
    EXPECT_EQ(fixture.set->messages(), expected);
    driver->disconnect();
}

// The commands are sent after connect() but before the set approves, so an open channel alone must
// not release them. Of the 25 the first 20 are kept in order and the last five are dropped.
TEST(SamsungDriver, QueuesTwentyCommandsUntilConnected)
{
    KELVOR_REQUIRE_TEST_ENV();
    // The delay keeps the set from accepting until the loop below has filled the queue.
    SamsungFixture fixture({.approvalDelayMs = 300});
    ASSERT_TRUE(fixture.set);
    test::StateLog log;
    auto driver = fixture.driver(log);
    driver->connect();
    // The channel is open but the set has not accepted the phone yet: these wait.
    for (int n = 1; n <= 25; ++n)
        driver->send(TVCommands::Text{QString::number(n)});
    ASSERT_TRUE(test::waitFor([&] { return log.connected(); }));
    ASSERT_TRUE(test::waitFor([&] { return fixture.set->messages().size() >= 20; }));
    test::spin(200);
    QStringList sent, expected;
    // Each message is decoded from Base64 back to its number. Nothing is filtered out, so a stray
    // message of another kind would also break the comparison.
    for (const auto &message : fixture.set->messages())
        sent << QString::fromUtf8(QByteArray::fromBase64(
            message.value(u"params"_qs).toObject().value(u"Cmd"_qs).toString().toLatin1()));
    for (int n = 1; n <= 20; ++n)
        expected << QString::number(n);
    EXPECT_EQ(sent, expected);
    driver->disconnect();
}

} // namespace
