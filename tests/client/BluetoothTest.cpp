// The connection object's Bluetooth way to a Mac: when the connector runs, what becomes of the
// channels it opens, and the Bluetooth link beside the network links, end to end.
//
// The radio is faked: this kernel has no Bluetooth sockets (AF_BLUETOOTH) and the test environment
// no adapter, so a scripted central stands in for BlueZ. The L2CAP channel it opens is a socket pair
// whose far end the test desktop host's Bluetooth role serves with the real handshake and sealed
// frames. The media clock and the main queue are manual.
#include "ClientTestSupport.h"

#include "Kelvor/client/BluetoothSession.h"
#include "Kelvor/core/BluetoothConnector.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/SharedDefaults.h"
#include "Kelvor/core/TVStore.h"
#include "peers/ScriptedBleCentral.h"
#include "platform/Defaults.h"

#include "BluetoothTestSupport.h"

#include <algorithm>

namespace {

using namespace clienttest;
using CentralState = BleCentral::State;
using bttest::runAt;

const QByteArray psm37 = QByteArray::fromHex("2500");

// The session alone, with a scripted central and a socket pair for each channel.
class Session : public ::testing::Test {
protected:
    void SetUp() override
    {
        session->secret = [this] { return secret; };
        session->attach = [this](const std::shared_ptr<Link> &link) { attached.push_back(link); };
    }

    // The central the session's connector made, once it has reported its first state.
    ScriptedBleCentral *startedCentral()
    {
        ScriptedBleCentral *central = ScriptedBleCentral::current();
        if (!central || !test::waitFor([&] { return !bttest::logLines(u"Links"_qs).filter(u"bluetooth state"_qs).isEmpty(); }))
            return nullptr;
        return central;
    }

    // A host found, connected, read and asked for its channel; the channel is the raw peer's.
    std::shared_ptr<ScriptedPeripheral> deliverChannel(ScriptedBleCentral &central, bttest::RawPeer &peer)
    {
        auto peripheral = std::make_shared<ScriptedPeripheral>(u"AA:BB:CC:DD:EE:01"_qs, ScriptedPeripheral::hostGatt(psm37));
        central.discover(peripheral);
        central.answerConnect();
        peripheral->answerServices();
        peripheral->answerCharacteristics();
        peripheral->answerValue();
        peripheral->answerChannel(peer.takeChannel());
        return peripheral;
    }

    test::TempHome home;
    MediaClock::Manual clock{50};
    MainQueue::Manual queue;
    ScriptedBleCentral::Installed centrals{CentralState::poweredOn};
    std::optional<QString> secret = u"a pairing secret of some length"_qs;
    std::vector<std::shared_ptr<Link>> attached;
    std::shared_ptr<BluetoothSession> session = std::make_shared<BluetoothSession>(ClientContext{});
};

TEST_F(Session, TheConnectorRunsExactlyWhileWanted)
{
    session->want(false);
    EXPECT_EQ(ScriptedBleCentral::current(), nullptr) << "never wanted: no central made";

    session->want(true);
    ScriptedBleCentral *central = startedCentral();
    ASSERT_TRUE(central);
    EXPECT_TRUE(session->isOn());
    EXPECT_EQ(central->scans, 1) << "scanning from the first powered-on report";
    session->want(true);
    EXPECT_EQ(central->scans, 1) << "wanted twice is started once";

    session->want(false);
    EXPECT_FALSE(session->isOn());
    EXPECT_FALSE(central->scanning);
    const int stops = central->stopScans;
    session->want(false);
    EXPECT_EQ(central->stopScans, stops) << "unwanted twice is stopped once";

    session->want(true);
    EXPECT_EQ(ScriptedBleCentral::current(), central) << "one central for the session's life";
    EXPECT_EQ(central->scans, 2);
    EXPECT_TRUE(central->scanning);
}

TEST_F(Session, AChannelBecomesTheBluetoothLinkOnlyWithTheSecret)
{
    struct Case { const char *name; std::optional<QString> secret; bool used; };
    const Case cases[] = {
        {"the selected Mac's secret", u"a pairing secret of some length"_qs, true},
        {"no secret (stopped, or none stored)", std::nullopt, false},
    };
    session->want(true);
    ScriptedBleCentral *central = startedCentral();
    ASSERT_TRUE(central);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        attached.clear();
        secret = c.secret;
        bttest::RawPeer peer;
        deliverChannel(*central, peer);
        if (c.used) {
            ASSERT_EQ(attached.size(), 1u);
            EXPECT_EQ(attached[0]->id(), u"bluetooth"_qs);
            EXPECT_EQ(attached[0]->kind(), LinkKind::bluetooth);
            EXPECT_FALSE(attached[0]->closed()) << "waiting for the host's challenge";
            attached.clear();   // the test stood in for the pool, the link's only owner
        } else {
            EXPECT_TRUE(attached.empty());
            EXPECT_TRUE(test::waitFor([&] {
                peer.readAvailable();
                return peer.ended();
            })) << "the channel is closed, not left open";
        }
        session->linkClosed();   // drop the held host, so the next case finds one afresh
    }
}

TEST_F(Session, AClosedLinkSendsTheConnectorLookingAgainTwoSecondsLater)
{
    session->want(true);
    ScriptedBleCentral *central = startedCentral();
    ASSERT_TRUE(central);
    bttest::RawPeer peer;
    auto peripheral = deliverChannel(*central, peer);
    ASSERT_EQ(attached.size(), 1u);

    const double closedAt = clock.value();
    session->linkClosed();
    EXPECT_EQ(central->cancels, (std::vector<std::shared_ptr<BlePeripheral>>{peripheral})) << "the host is dropped";
    runAt(clock, queue, closedAt + 1.999);
    EXPECT_EQ(central->scans, 1) << "1.999 s: still waiting";
    runAt(clock, queue, closedAt + BluetoothConnector::retryDelay);
    EXPECT_EQ(central->scans, 2) << "2.0 s: scanning again";

    // Unwanted during the wait: the step finds the connector stopped and scans no more.
    const double closedAgainAt = clock.value();
    session->linkClosed();
    session->want(false);
    runAt(clock, queue, closedAgainAt + 10);
    EXPECT_EQ(central->scans, 2);
    EXPECT_FALSE(central->scanning);
}

// The connection object with a Mac that answers over the radio and, when a test wants it, over the
// local network too.
class BluetoothClient : public PairedComputerTest {
protected:
    void SetUp() override
    {
        PairedComputerTest::SetUp();
        if (IsSkipped())
            return;
        TestDesktopHost::Options options = hostOptions();
        options.motion = false;   // the radio side has no motion port
        radio = std::make_unique<TestDesktopHost>(options);
        radio->setAnswersListApps(false);
        mac = std::make_shared<ScriptedPeripheral>(u"AA:BB:CC:DD:EE:02"_qs, ScriptedPeripheral::hostGatt(psm37));
        mac->answersByItself = true;
        mac->channelFor = [this](quint16) { return radio->acceptBluetooth(); };
    }

    // Centrals powered on; with advertising, the Mac is found at every scan and answers by itself.
    void installCentrals(bool advertising)
    {
        centrals.emplace(CentralState::poweredOn, [this, advertising](ScriptedBleCentral &central) {
            if (advertising) {
                central.advertising = mac;
                central.connectsByItself = true;
            }
        });
    }

    // Whether the central made so far scans, once it has reported its first state.
    bool scanning()
    {
        ScriptedBleCentral *central = ScriptedBleCentral::current();
        return central && test::waitFor([&] { return central->scans > 0; }) && central->scanning;
    }

    std::unique_ptr<TestDesktopHost> radio;
    std::shared_ptr<ScriptedPeripheral> mac;
    std::optional<ScriptedBleCentral::Installed> centrals;
    std::unique_ptr<RemoteClient> client;
};

TEST_F(BluetoothClient, TheConnectorRunsWhileTheClientRunsWithAMacSelected)
{
    installCentrals(false);
    const QString pc = u"pc-"_qs + id;
    const QString tv = u"tv-"_qs + id;
    savePairedComputers({Computer{id, u"Birou"_qs, HostPlatform::mac, {}, {}},
                         Computer{pc, u"Acasă"_qs, HostPlatform::windows, {}, {}}});
    savePairedTVs({TVDevice{tv, u"Sufragerie"_qs, TVBrand::lg, silentLoopbackAddress()}});
    sharedDefaults().setString(selectedComputerIDKey, pc);

    client = std::make_unique<RemoteClient>();
    client->start();
    EXPECT_EQ(ScriptedBleCentral::current(), nullptr) << "a Windows computer is never looked for over the radio";

    struct Step { const char *name; std::function<void()> act; bool on; };
    const Step steps[] = {
        {"the Mac selected while running", [&] { client->select(id); }, true},
        {"a Windows computer selected", [&] { client->select(pc); }, false},
        {"the Mac again", [&] { client->select(id); }, true},
        {"a TV selected", [&] { client->select(tv); }, false},
        {"the Mac once more", [&] { client->select(id); }, true},
        {"stopped", [&] { client->stop(); }, false},
        {"started with the Mac selected", [&] { client->start(); }, true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(scanning(), step.on);
    }
    EXPECT_TRUE(clientLogStartingWith(u"opening bluetooth"_qs).isEmpty()) << "no Mac was advertising";
}

TEST_F(BluetoothClient, AHostThatTurnsOutToRunWindowsIsNotLookedForOverTheRadio)
{
    installCentrals(false);
    TestDesktopHost::Options options = hostOptions();
    options.platform = u"windows"_qs;
    auto host = hostOnLoopback(options);
    ASSERT_TRUE(host) << "no free address for a host";
    host->setAnswersListApps(false);
    pair(u"Birou"_qs, {}, {host->address().toString()});   // stored as a Mac
    client = std::make_unique<RemoteClient>();
    client->start();
    EXPECT_NE(ScriptedBleCentral::current(), nullptr) << "wanted while it counts as a Mac";

    // Its hello verifies the link and corrects the platform; the connector stops with it.
    ASSERT_TRUE(waitForLinks(*client, 1, u"lan:"_qs + host->address().toString()));
    EXPECT_EQ(client->computers().at(0).platform, HostPlatform::windows);
    EXPECT_FALSE(scanning());
}

TEST_F(BluetoothClient, WithoutTheSecretTheChannelIsClosedAndUnused)
{
    installCentrals(true);
    // A Mac whose secret the keyring lost: it is selected, looked for and found, but not trusted.
    const QString lost = u"lost-"_qs + id;
    savePairedComputers({Computer{lost, u"Birou"_qs, HostPlatform::mac, {}, {}}});
    sharedDefaults().setString(selectedComputerIDKey, lost);
    client = std::make_unique<RemoteClient>();
    client->start();

    ASSERT_TRUE(test::waitFor([&] { return radio->bluetooth(1) && !radio->bluetooth(1)->isOpen(); }))
        << "the phone let go of the channel";
    EXPECT_EQ(mac->requests.channels, std::vector<quint16>{37});
    EXPECT_TRUE(RemoteClientProbe::links(*client).empty());
    EXPECT_TRUE(clientLogStartingWith(u"opening bluetooth"_qs).isEmpty());
    EXPECT_TRUE(streamed<Msg::Auth>(*radio).empty()) << "no proof was offered to anyone";
}

TEST_F(BluetoothClient, RanksBelowTheNetworkCarriesMovesAsFramesAndTakesOver)
{
    installCentrals(true);
    auto lan = hostOnLoopback(hostOptions());
    ASSERT_TRUE(lan) << "no free address for a host";
    lan->setAnswersListApps(false);
    const QString lanKey = u"lan:"_qs + lan->address().toString();
    pair(u"Birou"_qs, {}, {lan->address().toString()});

    client = std::make_unique<RemoteClient>();
    client->start();
    // Both verified and measured; with equal round trips the radio's weight (2 × rtt + 20 ms) keeps
    // it below the local network.
    ASSERT_TRUE(waitForLinks(*client, 2, lanKey)) << clientLog().join(u'\n').toStdString();
    EXPECT_EQ(client->linkInfos(), (RemoteClient::LinkInfos{{lanKey, LinkKind::local, 0, true},
                                                            {u"bluetooth"_qs, LinkKind::bluetooth, 0, false}}));
    EXPECT_EQ(mac->requests.channels, std::vector<quint16>{37});
    EXPECT_TRUE(clientLog().contains(u"ready bluetooth bluetooth"_qs));
    ASSERT_GE(radio->received().size(), 3u);
    EXPECT_TRUE(std::holds_alternative<Msg::Auth>(radio->received()[0].message));
    EXPECT_TRUE(std::holds_alternative<Msg::Hello>(radio->received()[1].message));
    EXPECT_EQ(radio->received()[1].sealedAs, std::optional<std::uint64_t>(0)) << "sealed from counter 0";

    // The network link goes; the radio takes over at once, and its host hears of the switch.
    lan->closeConnections();
    ASSERT_TRUE(test::waitFor([&] { return client->activeID() == u"bluetooth"_qs; }));
    EXPECT_EQ(client->state(), RemoteClient::State(RemoteClient::Connected{u"Birou"_qs}));
    const QString switchLine = u"switch "_qs + lanKey + u" -> bluetooth (Bluetooth, rtt 0.0 ms)"_qs;
    EXPECT_TRUE(clientLog().contains(switchLine));

    // Moves go as they are, on the sealed stream; a touch-down wakes no motion channel, and there is
    // no keep-alive to send.
    client->send(Msg::Move{1, 0, 10.000});
    client->send(Msg::Move{2, 0, 10.016});
    client->send(Msg::Move{-1, 3, 10.033});
    client->send(Msg::TouchDown{});
    client->sendKeepAlive();
    std::shared_ptr<Link> bluetooth;
    for (const auto &link : RemoteClientProbe::links(*client))
        if (link->id() == u"bluetooth"_qs)
            bluetooth = link;
    ASSERT_TRUE(bluetooth);
    ASSERT_TRUE(markStream(*bluetooth, *radio));

    const auto moves = streamed<Msg::Move>(*radio);
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_EQ((std::vector<double>{moves[0].dx, moves[1].dx, moves[2].dx}), (std::vector<double>{1, 2, -1}));
    EXPECT_EQ((std::vector<double>{moves[0].dy, moves[1].dy, moves[2].dy}), (std::vector<double>{0, 0, 3}));
    EXPECT_EQ(moves[2].t, 10.033);
    EXPECT_EQ(streamed<Msg::TouchDown>(*radio).size(), 1u);
    EXPECT_TRUE(streamed<Msg::KeepAlive>(*radio).empty()) << "a keep-alive never falls back to the stream";
    const auto logs = streamed<Msg::Log>(*radio);
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [&](const Msg::Log &log) { return log.line == switchLine; }));
    for (const auto &received : radio->received()) {
        if (std::holds_alternative<Msg::Move>(received.message)) {
            EXPECT_TRUE(received.sealedAs.has_value()) << "every move sealed";
        }
    }
}

TEST_F(BluetoothClient, AClosedLinkIsFoundAgainTwoSecondsLater)
{
    installCentrals(true);
    pair(u"Birou"_qs, {}, {});
    client = std::make_unique<RemoteClient>();
    client->start();
    ASSERT_TRUE(waitForLinks(*client, 1, u"bluetooth"_qs)) << clientLog().join(u'\n').toStdString();
    ScriptedBleCentral *central = ScriptedBleCentral::current();
    ASSERT_TRUE(central);
    const int scans = central->scans;

    // The host ends the channel: the link closes and the connector lets go of the Mac.
    radio->bluetooth(1)->close();
    ASSERT_TRUE(test::waitFor([&] { return RemoteClientProbe::links(*client).empty(); }));
    EXPECT_EQ(central->cancels, (std::vector<std::shared_ptr<BlePeripheral>>{mac}));
    const double closedAt = clock.value();
    runAt(clock, *queue, closedAt + 1.999);
    EXPECT_EQ(central->scans, scans) << "1.999 s: still waiting";
    runAt(clock, *queue, closedAt + BluetoothConnector::retryDelay);
    EXPECT_EQ(central->scans, scans + 1) << "2.0 s: looking again";

    ASSERT_TRUE(test::waitFor([&] { return radio->bluetooth(2) && client->activeID() == u"bluetooth"_qs; }))
        << clientLog().join(u'\n').toStdString();
    EXPECT_EQ(clientLogStartingWith(u"opening bluetooth"_qs).size(), 2);
    EXPECT_EQ(clientLogStartingWith(u"closed bluetooth"_qs).size(), 1);
}

} // namespace
