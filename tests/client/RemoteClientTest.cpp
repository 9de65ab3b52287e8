// The connection object against test desktop hosts on loopback: one computer reachable at a local
// and a Tailscale address, hosts that lie about who they are, stop answering or never finish the
// handshake. The media clock and the main queue are manual; the tests drive the tick and the
// keep-alive themselves.
#include "ClientTestSupport.h"

#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/Settings.h"
#include "Kelvor/core/TVStore.h"
#include "platform/Defaults.h"
#include "platform/DeviceInfo.h"
#include "platform/WidgetCenter.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using namespace clienttest;
using State = RemoteClient::State;
using LinkInfo = RemoteClient::LinkInfo;

std::shared_ptr<Link> linkNamed(const RemoteClient &client, const QString &id)
{
    for (const auto &link : RemoteClientProbe::links(client))
        if (link->id() == id)
            return link;
    return nullptr;
}

// One computer at a local and a Tailscale address; one host behind each, answering as that computer.
class ClientEndToEnd : public PairedComputerTest {
protected:
    void SetUp() override
    {
        PairedComputerTest::SetUp();
        if (IsSkipped())
            return;
        lan = hostOnLoopback(hostOptions());
        tail = hostOnTailscale(hostOptions());
        ASSERT_TRUE(lan && tail) << "no free address for a host";
        // An application list arriving at its own time would reload the widgets once more, at any
        // point of a test; these tests are about links.
        lan->setAnswersListApps(false);
        tail->setAnswersListApps(false);
        lanKey = u"lan:"_qs + lan->address().toString();
        tailKey = u"tailscale:"_qs + tail->address().toString();
        pair(u"Birou vechi"_qs, {tail->address().toString()}, {lan->address().toString()});
    }

    // Whether every link has the pong of the ping sent at t.
    bool pongedAt(double t) const
    {
        return std::all_of(RemoteClientProbe::links(*client).begin(), RemoteClientProbe::links(*client).end(),
                           [&](const std::shared_ptr<Link> &link) { return link->lastPong == t; });
    }

    // Starts the client and waits until both links are verified and measured and the local one
    // carries input (with equal round trips it weighs less than Tailscale).
    void connectBoth()
    {
        client = std::make_unique<RemoteClient>();
        client->start();
        ASSERT_TRUE(waitForLinks(*client, 2, lanKey)) << clientLog().join(u'\n').toStdString();
    }

    std::unique_ptr<TestDesktopHost> lan, tail;
    QString lanKey, tailKey;
    std::unique_ptr<RemoteClient> client;
};

TEST_F(ClientEndToEnd, ConnectsOverALocalAndATailscaleAddress)
{
    client = std::make_unique<RemoteClient>();
    QSignalSpy stateChanges(client.get(), &RemoteClient::stateChanged);
    client->start();
    ASSERT_TRUE(test::waitFor([&] {
        const auto &rows = client->linkInfos();
        return rows.size() == 2 && rows[0].rttMs && rows[1].rttMs && client->activeID() == lanKey;
    })) << clientLog().join(u'\n').toStdString();

    EXPECT_EQ(client->state(), State(RemoteClient::Connected{u"Birou"_qs}));
    EXPECT_EQ(client->linkInfos(), (RemoteClient::LinkInfos{{lanKey, LinkKind::local, 0, true},
                                                            {tailKey, LinkKind::tailscale, 0, false}}));

    // The host's hello renamed the computer, in memory and in the shared store, and told the widgets once.
    EXPECT_EQ(client->computers().at(0).name, u"Birou"_qs);
    EXPECT_EQ(loadPairedComputers().at(0).name, u"Birou"_qs);
    EXPECT_EQ(loadPairedComputers().at(0).lan, QStringList{lan->address().toString()}) << "empty lists keep ours";
    EXPECT_EQ(WidgetCenter::reloadCount(appGroupID), 1u);

    for (const TestDesktopHost *host : {lan.get(), tail.get()}) {
        const auto &received = host->received();
        ASSERT_GE(received.size(), 3u);
        EXPECT_TRUE(std::holds_alternative<Msg::MotionKey>(received[0].message));
        const auto *hello = std::get_if<Msg::Hello>(&received[1].message);
        ASSERT_TRUE(hello);
        EXPECT_EQ(hello->platform, u"ios"_qs);
        EXPECT_EQ(hello->name, DeviceInfo::name());
        EXPECT_FALSE(hello->id);
        EXPECT_TRUE(hello->tailscale.isEmpty() && hello->lan.isEmpty());
        EXPECT_TRUE(std::holds_alternative<Msg::Ping>(received[2].message));
    }

    // Whatever became active first, the local link ends up active and its host heard of the switch.
    ASSERT_TRUE(test::waitFor([&] { return !streamed<Msg::Log>(*lan).empty(); }));
    const auto switches = streamed<Msg::Log>(*lan);
    const QRegularExpression switchLine(u"^switch (none|%1) -> %2 \\(Rețea locală, rtt (\\?|0\\.0) ms\\)$"_qs.arg(
        QRegularExpression::escape(tailKey), QRegularExpression::escape(lanKey)));
    EXPECT_TRUE(switchLine.match(switches.back().line).hasMatch()) << switches.back().line.toStdString();
    EXPECT_TRUE(clientLog().contains(switches.back().line));

    // Pongs and ticks recompute rows and state over and over; only real changes are logged or told.
    for (double t : {1000.5, 1001.0, 1001.5}) {
        clock.set(t);
        client->tick();
        ASSERT_TRUE(test::waitFor([&] { return pongedAt(t); })) << "each tick's pongs came back";
    }
    EXPECT_EQ(clientLogStartingWith(u"stare: "_qs),
              (QStringList{u"stare: connecting"_qs, u"stare: connected(\"Birou\")"_qs}));
    EXPECT_EQ(stateChanges.count(), 2);
    EXPECT_EQ(client->state(), State(RemoteClient::Connected{u"Birou"_qs}));
}

TEST_F(ClientEndToEnd, MovesTravelAsRunningSumsOnTheMotionChannel)
{
    ASSERT_NO_FATAL_FAILURE(connectBoth());
    client->send(Msg::Move{1, 0, 10.000});
    client->send(Msg::Move{2, 0, 10.016});
    // Moves that would spoil the sums, or cannot be sent at all, are ignored.
    constexpr double inf = std::numeric_limits<double>::infinity();
    client->send(Msg::Move{std::nan(""), 0, 10.02});
    client->send(Msg::Move{0, inf, 10.02});
    client->send(Msg::Move{std::numeric_limits<double>::max(), 0, 10.02});
    client->send(Msg::Move{std::numeric_limits<double>::max(), 0, 10.02});
    client->send(Msg::Move{1, 1, inf});
    client->send(Msg::Move{-1, 3, 10.033});
    ASSERT_TRUE(test::waitFor([&] { return datagrams<Msg::MoveTo>(*lan).size() >= 4; }));
    ASSERT_TRUE(markMotion(*linkNamed(*client, lanKey), *lan));
    ASSERT_TRUE(markStream(*linkNamed(*client, lanKey), *lan));
    ASSERT_TRUE(markMotion(*linkNamed(*client, tailKey), *tail));

    const auto moves = datagrams<Msg::MoveTo>(*lan);
    ASSERT_EQ(moves.size(), 4u) << "the max-sized delta is finite on its own and counts once";
    const double big = std::numeric_limits<double>::max();
    EXPECT_EQ(std::make_tuple(moves[0].x, moves[0].y, moves[0].t), std::make_tuple(1.0, 0.0, 10.000));
    EXPECT_EQ(std::make_tuple(moves[1].x, moves[1].y, moves[1].t), std::make_tuple(3.0, 0.0, 10.016));
    EXPECT_EQ(std::make_tuple(moves[2].x, moves[2].y), std::make_tuple(3.0 + big, 0.0));
    EXPECT_EQ(std::make_tuple(moves[3].x, moves[3].y, moves[3].t), std::make_tuple(2.0 + big, 3.0, 10.033));
    EXPECT_TRUE(streamed<Msg::Move>(*lan).empty()) << "no move on the stream while there is a motion channel";
    EXPECT_TRUE(datagrams<Msg::MoveTo>(*tail).empty()) << "only the active link carries input";
}

TEST_F(ClientEndToEnd, TouchDownWakesTheMotionPathAndOtherInputTakesTheStream)
{
    ASSERT_NO_FATAL_FAILURE(connectBoth());
    client->send(Msg::TouchDown{});
    client->send(Msg::Click{MouseButton::right});
    ASSERT_TRUE(test::waitFor([&] {
        return !streamed<Msg::Click>(*lan).empty() && !datagrams<Msg::KeepAlive>(*lan).empty();
    }));
    ASSERT_TRUE(markMotion(*linkNamed(*client, lanKey), *lan));
    ASSERT_TRUE(markStream(*linkNamed(*client, tailKey), *tail));
    EXPECT_EQ(datagrams<Msg::KeepAlive>(*lan).size(), 1u);
    EXPECT_EQ(streamed<Msg::TouchDown>(*lan).size(), 1u);
    EXPECT_EQ(streamed<Msg::Click>(*lan).at(0).button, MouseButton::right);
    EXPECT_TRUE(streamed<Msg::TouchDown>(*tail).empty());
}

TEST_F(ClientEndToEnd, StatisticsGoToTheLogAndTheHostOncePerTick)
{
    ASSERT_NO_FATAL_FAILURE(connectBoth());
    for (double t : {10.000, 10.016, 10.033, 10.050})
        client->send(Msg::Move{1, 0, t});
    client->countTouchEvent(2);   // two events as the trackpad surface counts them, five samples
    client->countTouchEvent(3);
    client->tick();
    const QString line =
        u"moves=4 sampleGap p50=17.0 p95=17.0 max=17.0 ms, touchEvents=2 samples/event=2.50 links: Rețea locală=0.0ms* Tailscale=0.0ms"_qs;
    ASSERT_TRUE(test::waitFor([&] {
        const auto logs = streamed<Msg::Log>(*lan);
        return !logs.empty() && logs.back().line == line;
    })) << clientLog().join(u'\n').toStdString();
    EXPECT_EQ(clientLogStartingWith(u"stats: "_qs), QStringList{u"stats: "_qs + line});

    // A still pointer says nothing (the summary is taken and logged within the tick).
    client->tick();
    EXPECT_EQ(clientLogStartingWith(u"stats: "_qs).size(), 1);
}

TEST_F(ClientEndToEnd, KeepAlivesStopTenSecondsAfterTheLastInput)
{
    ASSERT_NO_FATAL_FAILURE(connectBoth());
    clock.set(2000);
    client->send(Msg::Click{});
    clock.set(2009.99);
    client->sendKeepAlive();
    ASSERT_TRUE(test::waitFor([&] { return datagrams<Msg::KeepAlive>(*lan).size() == 1; }));
    clock.set(2010.0);
    client->sendKeepAlive();
    ASSERT_TRUE(markMotion(*linkNamed(*client, lanKey), *lan));
    EXPECT_EQ(datagrams<Msg::KeepAlive>(*lan).size(), 1u);
}

TEST_F(ClientEndToEnd, TheRealTimersTickAndKeepAliveWhileRunning)
{
    queue.reset();   // the main queue's own timers, as in the app
    client = std::make_unique<RemoteClient>();
    client->start();
    client->start();   // a second start changes nothing
    const auto timers = client->findChildren<QTimer *>();
    ASSERT_EQ(timers.size(), 2);
    QList<int> intervals{timers[0]->interval(), timers[1]->interval()};
    std::sort(intervals.begin(), intervals.end());
    EXPECT_EQ(intervals, (QList<int>{50, 1000})) << "20 keep-alives a second, one tick";

    // The manual clock stands still, so the last input stays "just now" and keep-alives keep coming.
    ASSERT_TRUE(test::waitFor([&] { return client->activeID().has_value(); }));
    client->send(Msg::Click{});
    ASSERT_TRUE(test::waitFor([&] {
        return datagrams<Msg::KeepAlive>(*lan).size() + datagrams<Msg::KeepAlive>(*tail).size() >= 3;
    }));

    // Stopped, nothing is left to send with: no timer, no link (each host sees its connection end).
    client->stop();
    EXPECT_TRUE(test::waitFor([&] { return client->findChildren<QTimer *>().empty(); }));
    EXPECT_TRUE(RemoteClientProbe::links(*client).empty());
    EXPECT_TRUE(test::waitFor([&] { return lan->openConnections() == 0 && tail->openConnections() == 0; }));
}

TEST_F(ClientEndToEnd, ASilentHostDropsOutAndIsDialledAgain)
{
    ASSERT_NO_FATAL_FAILURE(connectBoth());
    lan->setAnswersPings(false);
    const auto pingsAtLan = [&] { return streamed<Msg::Ping>(*lan).size(); };

    // The Tailscale link answers at 1001.5; the local one has been silent since 1000.
    clock.set(1001.5);
    client->tick();
    const auto tailLink = linkNamed(*client, tailKey);
    ASSERT_TRUE(test::waitFor([&] { return tailLink->lastPong == 1001.5; }));

    // Its last pong 2.6 s old, the local link is no candidate: the switch needs no margin.
    clock.set(1002.6);
    client->tick();
    EXPECT_EQ(client->activeID(), tailKey);
    const QString line = u"switch %1 -> %2 (Tailscale, rtt 0.0 ms)"_qs.arg(lanKey, tailKey);
    ASSERT_TRUE(test::waitFor([&] {
        const auto logs = streamed<Msg::Log>(*tail);
        return !logs.empty() && logs.back().line == line;
    }));

    // Exactly 3.5 s without a pong: pinged once more, not closed.
    const auto pings = pingsAtLan();
    clock.set(1003.5);
    client->tick();
    ASSERT_TRUE(test::waitFor([&] { return pingsAtLan() == pings + 1; }));
    EXPECT_TRUE(linkNamed(*client, lanKey));

    // 3.6 s: closed, and not dialled again before 4 s have passed since its dial at 1000.
    clock.set(1003.6);
    client->tick();
    EXPECT_FALSE(linkNamed(*client, lanKey));
    EXPECT_TRUE(clientLog().contains(u"closed "_qs + lanKey));
    EXPECT_EQ(client->linkInfos().size(), 1u);
    EXPECT_EQ(clientLogStartingWith(u"opening "_qs + lanKey).size(), 1);

    clock.set(1004.1);
    client->tick();
    EXPECT_EQ(clientLogStartingWith(u"opening "_qs + lanKey).size(), 2);
    ASSERT_TRUE(test::waitFor([&] { return lan->handshakes() == 2; }));
    EXPECT_EQ(client->activeID(), tailKey);
}

TEST_F(ClientEndToEnd, RowsSortByRoundTripAndAnAbsurdPongSaturates)
{
    ASSERT_NO_FATAL_FAILURE(connectBoth());
    const auto lanLink = linkNamed(*client, lanKey);
    const auto tailLink = linkNamed(*client, tailKey);
    lanLink->rtt.reset();
    tailLink->rtt = 0.0042;
    QSignalSpy rowChanges(client.get(), &RemoteClient::linkInfosChanged);
    RemoteClientProbe::pool(*client).onChanged();
    EXPECT_EQ(client->linkInfos(),
              (RemoteClient::LinkInfos{{tailKey, LinkKind::tailscale, 4, false}, {lanKey, LinkKind::local, {}, true}}));
    RemoteClientProbe::pool(*client).onChanged();
    EXPECT_EQ(rowChanges.count(), 1) << "an unchanged recomputation tells nobody";

    // A host echoing a time from the far past: the round trip is absurd but its row stays defined,
    // and the ranking treats it as the slow link it claims to be.
    lan->send(Msg::Pong{-1e300, true});
    ASSERT_TRUE(test::waitFor([&] { return client->activeID() == tailKey; }));
    const auto &rows = client->linkInfos();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], (LinkInfo{lanKey, LinkKind::local, std::numeric_limits<int>::max(), false}));
}

TEST_F(ClientEndToEnd, AccessibilityIsReportedOnChangeAndStopStartsOver)
{
    lan->setAccessibilityGranted(false);
    tail->setAccessibilityGranted(false);
    ASSERT_NO_FATAL_FAILURE(connectBoth());
    EXPECT_FALSE(client->macHasAccessibility());
    clock.set(1000.5);
    client->tick();
    ASSERT_TRUE(test::waitFor([&] { return pongedAt(1000.5); }));
    EXPECT_EQ(clientLogStartingWith(u"accesibilitate pe Mac: "_qs), QStringList{u"accesibilitate pe Mac: lipsă"_qs});

    client->send(Msg::Move{5, 5, 1});
    ASSERT_TRUE(test::waitFor([&] { return !datagrams<Msg::MoveTo>(*lan).empty(); }));

    client->stop();
    EXPECT_TRUE(client->macHasAccessibility()) << "closing all links forgets the report";
    EXPECT_TRUE(RemoteClientProbe::links(*client).empty());
    EXPECT_FALSE(client->activeID());
    EXPECT_TRUE(client->linkInfos().empty());
    EXPECT_EQ(client->state(), State(RemoteClient::Searching{}));
    EXPECT_EQ(clientLogStartingWith(u"stare: "_qs).back(), u"stare: searching"_qs);
    client->send(Msg::Move{1, 1, 2});   // no active link: dropped, changes nothing
    client->sendKeepAlive();

    // Every key is dialled at once again, and the sums start from zero.
    lan->setAccessibilityGranted(true);
    tail->setAccessibilityGranted(true);
    client->start();
    ASSERT_TRUE(test::waitFor([&] { return client->activeID() == lanKey; }));
    client->send(Msg::Move{1, 2, 3});
    ASSERT_TRUE(test::waitFor([&] { return datagrams<Msg::MoveTo>(*lan).size() == 2; }));
    const auto moves = datagrams<Msg::MoveTo>(*lan);
    EXPECT_EQ(std::make_pair(moves[1].x, moves[1].y), std::make_pair(1.0, 2.0));
    EXPECT_TRUE(datagrams<Msg::KeepAlive>(*lan).empty());
}

// Hosts that never get to carry input.
class ClientAgainstStrangers : public PairedComputerTest {
protected:
    // A host at the selected computer's only address that says it is the computer named so; the
    // client is made afresh for it.
    std::unique_ptr<TestDesktopHost> stranger(const QString &id, const QString &name)
    {
        auto options = hostOptions();
        options.id = id;
        options.name = name;
        auto host = hostOnLoopback(options);
        if (!host)
            return nullptr;
        key = u"lan:"_qs + host->address().toString();
        pair(u"Birou"_qs, {}, {host->address().toString()});
        client = std::make_unique<RemoteClient>();
        return host;
    }

    std::unique_ptr<RemoteClient> client = std::make_unique<RemoteClient>();
    QString key;   // the stranger's link
};

TEST_F(ClientAgainstStrangers, AHostNamingAnotherComputerIsClosedEveryTime)
{
    const auto host = stranger(u"someone-else"_qs, u"Altul"_qs);
    ASSERT_TRUE(host);
    std::vector<State> states;
    QObject::connect(client.get(), &RemoteClient::stateChanged, [&] { states.push_back(client->state()); });

    client->start();
    const QString reached = key + u" reached Altul (someone-else), not the selected computer"_qs;
    ASSERT_TRUE(test::waitFor(
        [&] { return clientLog().contains(reached) && RemoteClientProbe::links(*client).empty(); }));
    EXPECT_TRUE(clientLog().contains(u"closed "_qs + key));

    clock.set(1004.1);
    client->tick();
    ASSERT_TRUE(test::waitFor([&] {
        return clientLogStartingWith(reached).size() == 2 && RemoteClientProbe::links(*client).empty();
    }));
    EXPECT_EQ(host->handshakes(), 2);
    EXPECT_TRUE(client->linkInfos().empty());
    EXPECT_EQ(states, (std::vector<State>{RemoteClient::Connecting{}, RemoteClient::Searching{},
                                          RemoteClient::Connecting{}, RemoteClient::Searching{}}))
        << "never connected";
    EXPECT_EQ(loadPairedComputers().at(0).name, u"Birou"_qs) << "a stranger renames nothing";
}

TEST_F(ClientAgainstStrangers, WhatAHostSaysOfItselfReachesTheLogEscaped)
{
    const auto host = stranger(u"someone\telse"_qs, u"Alt\nul \x1b[31m\\"_qs);
    ASSERT_TRUE(host);
    client->start();
    const QString reached = key + uR"( reached Alt\nul \x1b[31m\\ (someone\telse), not the selected computer)"_qs;
    ASSERT_TRUE(test::waitFor([&] { return clientLog().contains(reached); })) << clientLog().join(u'\n').toStdString();
    const QString whole = wholeLog();
    EXPECT_FALSE(whole.contains(QChar(0x1b))) << "no line of the log is coloured by the host";
    EXPECT_FALSE(whole.contains(u"\nul "_qs)) << "nor broken by it";
}

TEST_F(ClientAgainstStrangers, ALinkNotReadyAfterEightSecondsIsAbandoned)
{
    // A server that accepts and then says nothing: the TLS handshake never completes.
    QTcpServer silent;
    QString address;
    for (int attempt = 0; attempt < 100 && !silent.isListening(); ++attempt) {
        address = silentLoopbackAddress();
        silent.listen(QHostAddress(address), controlPort);
    }
    ASSERT_TRUE(silent.isListening());
    const QString key = u"lan:"_qs + address;
    pair(u"Birou"_qs, {}, {address});
    client = std::make_unique<RemoteClient>();
    client->start();
    const auto first = linkNamed(*client, key);
    ASSERT_TRUE(first);
    ASSERT_TRUE(test::waitFor([&] { return silent.hasPendingConnections(); }));

    clock.set(1008.0);
    client->tick();
    EXPECT_EQ(linkNamed(*client, key), first) << "exactly 8.0 s: still waiting";

    clock.set(1008.1);
    client->tick();
    EXPECT_TRUE(first->closed());
    // Dialled 8.1 s ago, the key may be dialled again at once.
    const auto second = linkNamed(*client, key);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->openedAt(), 1008.1);
}

TEST_F(ClientAgainstStrangers, AKeyThatFailedIsDialledAgainAfterFourSeconds)
{
    const QString address = silentLoopbackAddress();
    const QString key = u"lan:"_qs + address;
    pair(u"Birou"_qs, {}, {address});
    client = std::make_unique<RemoteClient>();
    client->start();
    ASSERT_TRUE(test::waitFor([&] { return RemoteClientProbe::links(*client).empty(); })) << "nobody listens there";

    clock.set(1003.9);
    client->tick();
    EXPECT_TRUE(RemoteClientProbe::links(*client).empty());
    clock.set(1004.1);
    client->tick();
    EXPECT_TRUE(linkNamed(*client, key));
    EXPECT_EQ(clientLogStartingWith(u"opening "_qs + key).size(), 2);
}

TEST_F(ClientAgainstStrangers, AManualAddressIsDialledByItsKind)
{
    const QString tailscale = u"100.64.%1.%2"_qs.arg(1 + QRandomGenerator::global()->bounded(254))
                                  .arg(1 + QRandomGenerator::global()->bounded(254));
    const QString local = silentLoopbackAddress();
    pair(u"Birou"_qs, {tailscale}, {});
    Settings().setTailscaleManual(u" "_qs + local + u"\t"_qs);   // as the settings sheet stores it
    client->start();
    std::vector<std::pair<QString, LinkKind>> dialled;
    for (const auto &link : RemoteClientProbe::links(*client))
        dialled.emplace_back(link->id(), link->kind());
    EXPECT_EQ(dialled, (std::vector<std::pair<QString, LinkKind>>{{u"tailscale:"_qs + tailscale, LinkKind::tailscale},
                                                                  {u"tailscale:"_qs + local, LinkKind::local}}));
}

// What needs no network and no keyring: selection restore, settings, the timers.
TEST(RemoteClientStores, ATVSelectionIsRestoredOnlyByStart)
{
    test::TempHome home;
    MainQueue::Manual queue;
    savePairedTVs({TVDevice{u"tv-1"_qs, u"Sufragerie"_qs, TVBrand::lg, u"127.0.0.1"_qs}});
    sharedDefaults().setString(selectedComputerIDKey, u"tv-1"_qs);
    RemoteClient client;
    EXPECT_FALSE(client.selectedID());
    EXPECT_EQ(client.state(), State(RemoteClient::Searching{}));
    EXPECT_EQ(client.screenSize(), QSizeF(16, 10));

    QSignalSpy selection(&client, &RemoteClient::selectedIDChanged);
    client.start();
    EXPECT_EQ(client.selectedID(), u"tv-1"_qs);
    EXPECT_EQ(client.selectedName(), u"Sufragerie"_qs);
    EXPECT_TRUE(RemoteClientProbe::links(client).empty()) << "a TV has no computer links";
    client.stop();
    client.stop();   // harmless while stopped
    client.start();
    EXPECT_EQ(selection.count(), 1) << "the same selection again notifies nobody";
    client.stop();
}

TEST(RemoteClientStores, WritesThatFailAreLoggedAsTheClientsAndChangeWhatShows)
{
    test::TempHome home;
    savePairedComputers({Computer{u"c-1"_qs, u"Birou"_qs, HostPlatform::mac, {}, {}}});
    sharedDefaults().setString(selectedComputerIDKey, u"c-1"_qs);
    RemoteClient client;
    ASSERT_TRUE(test::blockFolder(home.path() + u"/group.com.zentu.kelvor/Library/Preferences"_qs));

    client.toggleFavorite(u"com.example.notes"_qs);
    EXPECT_EQ(client.favoriteApps(), QStringList{u"com.example.notes"_qs}) << "shown, though not stored";
    client.select(u"tv-1"_qs);
    EXPECT_EQ(client.selectedID(), u"tv-1"_qs);
    EXPECT_EQ(clientLogStartingWith(u"cannot write "_qs),
              (QStringList{u"cannot write favoriteApps.c-1"_qs, u"cannot write selectedComputerID"_qs}));
}

TEST(RemoteClientStores, ArrowAppsComeFromTheSettings)
{
    test::TempHome home;
    Defaults::standard().setStringList(u"tvArrowApps"_qs, {u"youtube"_qs, u"netflix"_qs, u"youtube"_qs});
    RemoteClient client;
    EXPECT_EQ(client.tvArrowApps(), (QSet<QString>{u"youtube"_qs, u"netflix"_qs}));
}

} // namespace
