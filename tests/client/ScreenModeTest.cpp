// Screen mode: which host the stream comes from and when it runs, first on the screen session
// with real links to test desktop hosts (network links and a Bluetooth link over a socket pair),
// then through the connection object against hosts at a local and a Tailscale address, each with
// its screen port. The media clock and the main queue are manual; the stream itself runs on
// loopback with real TLS and real decoding.
#include "ClientTestSupport.h"

#include "Kelvor/client/ScreenLayer.h"
#include "Kelvor/client/ScreenSession.h"
#include "Kelvor/core/PairedComputers.h"
#include "peers/ScreenFixture.h"
#include "peers/TestScreenHost.h"
#include "platform/Defaults.h"

#include "ScreenTestSupport.h"

#include <QSignalSpy>

namespace {

using namespace clienttest;

// "none", "connecting", "showing" or "failed: <sentence>".
QString described(const std::optional<ScreenClient::State> &state)
{
    if (!state)
        return u"none"_qs;
    if (std::holds_alternative<ScreenClient::Connecting>(*state))
        return u"connecting"_qs;
    if (std::holds_alternative<ScreenClient::Showing>(*state))
        return u"showing"_qs;
    return u"failed: "_qs + std::get<ScreenClient::Failed>(*state).text;
}

QString failed(const QString &sentence)
{
    return u"failed: "_qs + sentence;
}

std::vector<Msg::ScreenStart> screenStarts(const TestScreenHost &host)
{
    std::vector<Msg::ScreenStart> out;
    for (const auto &received : host.received())
        if (const auto *start = std::get_if<Msg::ScreenStart>(&received.message))
            out.push_back(*start);
    return out;
}

// Two hosts answering as the paired computer, at a local and a Tailscale address, each with its
// screen port.
class ScreenHosts : public PairedComputerTest {
protected:
    void SetUp() override
    {
        PairedComputerTest::SetUp();
        if (IsSkipped())
            return;
        TestDesktopHost::Options options = hostOptions();
        options.screen = true;
        lan = hostOnLoopback(options);
        tail = hostOnTailscale(options);
        ASSERT_TRUE(lan && tail) << "no free address for a host";
        ASSERT_TRUE(lan->screen() && tail->screen()) << "no screen port";
        lan->setAnswersListApps(false);
        tail->setAnswersListApps(false);
    }

    std::unique_ptr<TestDesktopHost> lan, tail;
};

// The session on its own, fed real links.
class ScreenSessionRules : public ScreenHosts {
protected:
    void SetUp() override
    {
        ScreenHosts::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        session = std::make_shared<ScreenSession>(ClientContext{});
        session->nativeBounds = [] { return QSizeF(1179, 2556); };
        session->setMode(true);
        session->onStateChanged = [this] { states.push_back(state()); };
    }

    void TearDown() override
    {
        if (session)
            session->stop();
        ScreenHosts::TearDown();
    }

    // A ready network link to the host, verified as the connection object would after its hello.
    std::shared_ptr<Link> networkLink(const TestDesktopHost &host, LinkKind kind, const QString &id)
    {
        auto link = Link::dial(id, kind, host.endpoint(), secret);
        if (!test::waitFor([&] { return link->isReady(); }))
            return nullptr;
        link->verified = true;
        return link;
    }
    std::shared_ptr<Link> bluetoothLink(TestDesktopHost &host)
    {
        auto link = Link::overChannel(host.acceptBluetooth(), u"bluetooth"_qs, secret);
        if (!test::waitFor([&] { return link->isReady(); }))
            return nullptr;
        link->verified = true;
        return link;
    }

    void update(const std::vector<std::shared_ptr<Link>> &links, const std::shared_ptr<Link> &active)
    {
        session->update(secret, links, active->id());
    }
    QString state() const { return described(session->state()); }
    bool showing() const { return test::waitFor([&] { return state() == u"showing"_qs; }); }

    std::shared_ptr<ScreenSession> session;
    std::vector<QString> states;   // every change, in order
};

TEST_F(ScreenSessionRules, TheStreamComesFromTheActiveLinksHostAtThePhonesSize)
{
    auto lanLink = networkLink(*lan, LinkKind::local, u"lan:a"_qs);
    auto tailLink = networkLink(*tail, LinkKind::tailscale, u"tailscale:a"_qs);
    ASSERT_TRUE(lanLink && tailLink);

    // The active link goes first, whatever the table's order.
    update({tailLink, lanLink}, lanLink);
    ASSERT_TRUE(showing());
    EXPECT_EQ(states, (std::vector<QString>{u"connecting"_qs, u"showing"_qs}));
    EXPECT_EQ(session->host(), lan->address().toString());
    EXPECT_EQ(session->size(), QSizeF(320, 240));
    // A phone of 1179 x 2556 pixels asks for its longer side as the width.
    const auto starts = screenStarts(*lan->screen());
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].maxWidth, 2556);
    EXPECT_EQ(starts[0].maxHeight, 1179);
    EXPECT_EQ(tail->screen()->handshakes(), 0);

    // The same host again, whatever its state, is left alone.
    update({tailLink, lanLink}, lanLink);
    EXPECT_EQ(lan->screen()->handshakes(), 1);

    // The active link moves to Tailscale: a new stream from there, the old one ends.
    update({tailLink, lanLink}, tailLink);
    ASSERT_TRUE(showing());
    EXPECT_EQ(session->host(), tail->address().toString());
    EXPECT_EQ(tail->screen()->screenStarts(), 1);
    EXPECT_TRUE(test::waitFor([&] { return lan->screen()->openConnections() == 0; }));
}

TEST_F(ScreenSessionRules, ASwitchBetweenLinksToTheSameHostKeepsTheStream)
{
    auto first = networkLink(*lan, LinkKind::local, u"lan:a"_qs);
    auto second = networkLink(*lan, LinkKind::direct, u"direct:a"_qs);
    ASSERT_TRUE(first && second);
    update({first, second}, first);
    ASSERT_TRUE(showing());
    const quint64 pictures = session->client().layer()->current().serial;

    update({first, second}, second);
    EXPECT_EQ(state(), u"showing"_qs);
    EXPECT_TRUE(test::waitFor([&] { return session->client().layer()->current().serial > pictures + 3; }))
        << "the same stream goes on";
    EXPECT_EQ(lan->screen()->handshakes(), 1);
    EXPECT_EQ(lan->screen()->openConnections(), 1);
}

TEST_F(ScreenSessionRules, OverBluetoothOnlyItSaysSoAndANetworkLinkStartsTheStream)
{
    auto bluetooth = bluetoothLink(*lan);
    ASSERT_TRUE(bluetooth);
    update({bluetooth}, bluetooth);
    EXPECT_EQ(state(), failed(ScreenSession::bluetoothOnlyText));
    EXPECT_EQ(session->host(), std::nullopt);
    EXPECT_EQ(lan->screen()->handshakes(), 0);

    auto lanLink = networkLink(*lan, LinkKind::local, u"lan:a"_qs);
    ASSERT_TRUE(lanLink);
    update({bluetooth, lanLink}, lanLink);
    ASSERT_TRUE(showing());

    // The network link goes and Bluetooth carries on: the stream ends with the sentence, and the
    // host reached again over the network streams afresh rather than staying failed.
    update({bluetooth}, bluetooth);
    EXPECT_EQ(state(), failed(ScreenSession::bluetoothOnlyText));
    EXPECT_EQ(session->host(), std::nullopt);
    EXPECT_TRUE(test::waitFor([&] { return lan->screen()->openConnections() == 0; }));
    update({bluetooth, lanLink}, lanLink);
    ASSERT_TRUE(showing());
    EXPECT_EQ(lan->screen()->screenStarts(), 2);
}

TEST_F(ScreenSessionRules, ARefusedHostStaysFailedUntilTheUserRetries)
{
    auto lanLink = networkLink(*lan, LinkKind::local, u"lan:a"_qs);
    ASSERT_TRUE(lanLink);
    lan->screen()->setRefusesHandshake(true);
    update({lanLink}, lanLink);
    ASSERT_TRUE(test::waitFor([&] { return state() == failed(ScreenClient::unreachableText); }));
    ASSERT_EQ(lan->screen()->failedHandshakes(), 1);

    update({lanLink}, lanLink);
    EXPECT_EQ(state(), failed(ScreenClient::unreachableText));
    EXPECT_EQ(lan->screen()->failedHandshakes(), 1) << "not tried again by itself";

    // The retry: stop, then update.
    lan->screen()->setRefusesHandshake(false);
    session->stop();
    EXPECT_EQ(state(), u"none"_qs);
    update({lanLink}, lanLink);
    ASSERT_TRUE(showing());
}

TEST_F(ScreenSessionRules, WithoutTheModeOrTheSecretTheStreamEnds)
{
    auto lanLink = networkLink(*lan, LinkKind::local, u"lan:a"_qs);
    ASSERT_TRUE(lanLink);
    struct Case {
        const char *name;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"no secret (no Mac selected, not connected, not running)",
         [&] { session->update(std::nullopt, {lanLink}, lanLink->id()); }},
        {"the mode turned off", [&] {
             session->setMode(false);
             update({lanLink}, lanLink);
             session->setMode(true);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        update({lanLink}, lanLink);
        ASSERT_TRUE(showing());
        c.end();
        EXPECT_EQ(state(), u"none"_qs);
        EXPECT_EQ(session->host(), std::nullopt);
        EXPECT_TRUE(test::waitFor([&] { return lan->screen()->openConnections() == 0; }));
    }
}

// Through the connection object, connected to both hosts with the local link active.
class ClientScreenMode : public ScreenHosts {
protected:
    void SetUp() override
    {
        ScreenHosts::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        lanKey = u"lan:"_qs + lan->address().toString();
        tailKey = u"tailscale:"_qs + tail->address().toString();
        pair(u"Birou"_qs, {tail->address().toString()}, {lan->address().toString()});
        client = std::make_unique<RemoteClient>();
        RemoteClientProbe::screen(*client).nativeBounds = [] { return QSizeF(1179, 2556); };
    }

    void TearDown() override
    {
        if (client)
            client->stop();
        ScreenHosts::TearDown();
    }

    void connectBoth()
    {
        client->start();
        ASSERT_TRUE(waitForLinks(*client, 2, lanKey)) << clientLog().join(u'\n').toStdString();
    }

    QString state() const { return described(client->screenState()); }
    bool showing() const { return test::waitFor([&] { return state() == u"showing"_qs; }); }
    QStringList screenLines() const { return clientLogStartingWith(u"ecran: "_qs); }

    QString lanKey, tailKey;
    std::unique_ptr<RemoteClient> client;
};

TEST_F(ClientScreenMode, TurnedOnItShowsTheActiveHostsScreenAndOffItEnds)
{
    ASSERT_NO_FATAL_FAILURE(connectBoth());
    QSignalSpy modeChanges(client.get(), &RemoteClient::screenModeChanged);
    QSignalSpy sizeChanges(client.get(), &RemoteClient::screenSizeChanged);

    client->toggleScreen();
    EXPECT_TRUE(client->screenMode());
    ASSERT_TRUE(showing()) << state().toStdString();
    EXPECT_EQ(client->screenSize(), QSizeF(320, 240));
    EXPECT_EQ(sizeChanges.count(), 1);
    const auto starts = screenStarts(*lan->screen());
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].maxWidth, 2556);
    EXPECT_EQ(starts[0].maxHeight, 1179);
    EXPECT_EQ(tail->screen()->handshakes(), 0);

    // The decoded picture is the host's: its top-left quarter red, the rest blue.
    const QImage picture = client->screenLayer()->current().image;
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(screentest::nearColour(picture.pixel(40, 30), ScreenFixture::quadrantRed));
    EXPECT_TRUE(screentest::nearColour(picture.pixel(240, 90), ScreenFixture::quadrantBlue));

    client->toggleScreen();
    EXPECT_FALSE(client->screenMode());
    EXPECT_EQ(state(), u"none"_qs);
    EXPECT_TRUE(test::waitFor([&] { return lan->screen()->openConnections() == 0; }));
    EXPECT_EQ(modeChanges.count(), 2);
    EXPECT_EQ(screenLines(), (QStringList{u"ecran: pornit de utilizator"_qs, u"ecran: oprit de utilizator"_qs}));
}

TEST_F(ClientScreenMode, TheStreamFollowsTheActiveLinkToAnotherHost)
{
    ASSERT_NO_FATAL_FAILURE(connectBoth());
    client->toggleScreen();
    ASSERT_TRUE(showing());

    // The local host goes away: Tailscale becomes active and the stream starts again from there.
    lan.reset();
    ASSERT_TRUE(test::waitFor([&] {
        return client->activeID() == tailKey && tail->screen()->screenStarts() == 1 && state() == u"showing"_qs;
    })) << state().toStdString();
    EXPECT_TRUE(client->screenMode());
}

TEST_F(ClientScreenMode, SelectionAndStopEndTheStream)
{
    struct Case {
        const char *name;
        std::function<void(RemoteClient &)> end;
        bool modeAfter;
    };
    const Case cases[] = {
        {"stopping the client", [](RemoteClient &c) { c.stop(); }, true},
        {"selecting another device, no Mac", [](RemoteClient &c) { c.select(u"somewhere-else"_qs); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        client = std::make_unique<RemoteClient>();
        ASSERT_NO_FATAL_FAILURE(connectBoth());
        client->toggleScreen();
        ASSERT_TRUE(showing());
        c.end(*client);
        EXPECT_EQ(state(), u"none"_qs);
        EXPECT_EQ(client->screenMode(), c.modeAfter);
        EXPECT_TRUE(test::waitFor([&] { return lan->screen()->openConnections() == 0; }));
        client->stop();
        sharedDefaults().setString(selectedComputerIDKey, id);
    }
}

TEST_F(ClientScreenMode, NoStreamUnlessConnectedToAMac)
{
    // Not started, so not connected: the mode turns on, and no stream runs.
    client->toggleScreen();
    EXPECT_TRUE(client->screenMode());
    EXPECT_EQ(state(), u"none"_qs);
    EXPECT_EQ(lan->screen()->handshakes() + tail->screen()->handshakes(), 0);

    // A computer whose host says it runs Windows: connected, and still no stream.
    TestDesktopHost::Options options = hostOptions();
    options.screen = true;
    options.platform = u"windows"_qs;
    auto windows = hostOnLoopback(options);
    ASSERT_TRUE(windows && windows->screen());
    pair(u"PC"_qs, {}, {windows->address().toString()});
    client = std::make_unique<RemoteClient>();
    client->start();
    ASSERT_TRUE(waitForLinks(*client, 1, u"lan:"_qs + windows->address().toString()));
    ASSERT_TRUE(test::waitFor([&] { return client->computers().at(0).platform == HostPlatform::windows; }));
    client->toggleScreen();
    EXPECT_TRUE(client->screenMode());
    EXPECT_EQ(state(), u"none"_qs);
    EXPECT_EQ(windows->screen()->handshakes(), 0);
}

TEST_F(ClientScreenMode, TheHostEndingTheStreamLeavesItsSentenceAndTheRetryStartsAgain)
{
    ASSERT_NO_FATAL_FAILURE(connectBoth());
    struct Case {
        const char *name;
        std::function<void(TestScreenHost &)> misbehave;
        QString sentence;
    };
    const Case cases[] = {
        {"closed before any picture", [](TestScreenHost &h) { h.setClosesBeforeFrames(true); },
         ScreenClient::nothingShownText},
        {"closed after pictures", [](TestScreenHost &h) { h.setClosesAfterFrames(3); }, ScreenClient::stoppedText},
    };
    client->toggleScreen();
    ASSERT_TRUE(showing());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestScreenHost &host = *lan->screen();
        c.misbehave(host);
        // The user's retry: stop, then update.
        client->stopScreen();
        client->updateScreen();
        ASSERT_TRUE(test::waitFor([&] { return state() == failed(c.sentence); })) << state().toStdString();
        EXPECT_TRUE(clientLog(u"ScreenClient"_qs).contains(u"ecran: transmisia s-a oprit (închisă de Mac)"_qs));
        host.setClosesBeforeFrames(false);
        host.setClosesAfterFrames(std::nullopt);
        client->updateScreen();
        EXPECT_EQ(state(), failed(c.sentence)) << "not tried again by itself";
        client->stopScreen();
        client->updateScreen();
        ASSERT_TRUE(showing());
    }
}

} // namespace
