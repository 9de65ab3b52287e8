// kelvor as the desktop starts it, reached over the watch connection: by a watch peer speaking the
// connection's frames, by the same peer running as another user, by the kelvor-watch program, and
// by the watch app in this process (offscreen, its clock in the test's hand) while kelvor drives a
// paired test desktop host.

#include "AppTestSupport.h"

#include "KelvorWatch/DevicesPage.h"
#include "KelvorWatch/KelvorWatchApp.h"
#include "KelvorWatch/TrackpadPage.h"
#include "KelvorWatch/WatchLink.h"
#include "peers/TestWatch.h"
#include "platform/Haptics.h"
#include "platform/MediaClock.h"
#include "platform/WatchSession.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QWheelEvent>

namespace {

struct Kelvor : test::ChildProcess {
    explicit Kelvor(const QStringList &arguments = {}) : ChildProcess(QStringLiteral(KELVOR_APP), arguments)
    {
        // Up once its watch socket is there.
        listening = test::waitFor([] { return QFileInfo::exists(WatchSession::socketPath()); }, 20000);
    }
    bool listening = false;
};

bool isConnected(const QJsonObject &context)
{
    return context.value(u"connected"_qs).toBool();
}

// A watch peer that has greeted kelvor and waits for what it publishes.
struct GreetingWatch {
    GreetingWatch() : watch(WatchSession::socketPath())
    {
        connected = watch.connect();
        watch.sendMessage({{u"hello"_qs, 1}});
    }
    bool waitForContext(const std::function<bool(const QJsonObject &)> &wanted, int limitMs = 20000)
    {
        return test::waitFor([&] { return std::any_of(watch.contexts().begin(), watch.contexts().end(), wanted); },
                             limitMs);
    }
    TestWatch watch;
    bool connected = false;
};

bool hasMotionKey(const apptest::PairedHost &paired)
{
    return paired.streamed().filter(u"motionKey"_qs).size() > 0;
}

} // namespace

TEST(WatchEndToEnd, WithNothingPairedHelloGetsAnEmptyList)
{
    test::TempHome home;
    Kelvor kelvor;
    ASSERT_TRUE(kelvor.listening);
    GreetingWatch peer;
    ASSERT_TRUE(peer.connected);
    ASSERT_TRUE(peer.waitForContext([](const QJsonObject &) { return true; }));
    EXPECT_EQ(peer.watch.contexts().front(),
              QJsonDocument::fromJson(R"({"devices":[],"connected":false})").object());
    EXPECT_EQ(peer.watch.strayFrames(), 0);
}

TEST(WatchEndToEnd, AMoveFromTheWatchReachesTheHostAsMoveTo)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::TempHome home;
    apptest::PairedHost paired;
    ASSERT_TRUE(paired.host);
    paired.pair();
    Kelvor kelvor;
    ASSERT_TRUE(kelvor.listening);
    GreetingWatch peer;
    ASSERT_TRUE(peer.connected);
    // Connecting changes the flag, and kelvor publishes the change to the watch it now has.
    ASSERT_TRUE(peer.waitForContext(isConnected));
    ASSERT_TRUE(test::waitFor([&] { return hasMotionKey(paired); }));
    const QJsonObject context = peer.watch.contexts().back();
    EXPECT_EQ(context.value(u"selected"_qs).toString(), paired.id);
    const QJsonArray devices{QJsonObject{{u"id"_qs, paired.id}, {u"name"_qs, u"Birou"_qs}, {u"symbol"_qs, u"macbook"_qs}}};
    EXPECT_EQ(context.value(u"devices"_qs).toArray(), devices);

    peer.watch.sendData(QByteArray::fromHex("013f800000c0000000"));
    ASSERT_TRUE(test::waitFor([&] { return !paired.moveTos().empty(); }));
    EXPECT_EQ(paired.moveTos().front().x, 1.0);
    EXPECT_EQ(paired.moveTos().front().y, -2.0);
    // A click and a NaN move: the click arrives, the NaN spoils nothing that follows.
    peer.watch.sendData(QByteArray::fromHex("017fc000003f800000"));
    peer.watch.sendMessage({{u"c"_qs, u"right"_qs}});
    peer.watch.sendData(QByteArray::fromHex("013f800000c0000000"));
    ASSERT_TRUE(test::waitFor([&] { return paired.moveTos().size() >= 2; }));
    EXPECT_EQ(paired.moveTos().back().x, 2.0);
    EXPECT_EQ(paired.moveTos().back().y, -4.0);
    // The click takes the stream, the moves the motion port: either may come first.
    EXPECT_TRUE(test::waitFor([&] { return paired.streamed().contains(uR"({"click":{"_0":"right"}})"_qs); }));
}

TEST(WatchEndToEnd, KelvorRefusesAWatchOfAnotherUser)
{
    KELVOR_REQUIRE_OTHER_USER();
    test::TempHome home;
    Kelvor kelvor;
    ASSERT_TRUE(kelvor.listening);
    test::ChildProcess stranger(test::asOtherUser()->first(),
                                test::asOtherUser()->mid(1)
                                    + QStringList{QStringLiteral(KELVOR_WATCH_PEER), u"--socket"_qs,
                                                  WatchSession::socketPath(), u"--send"_qs, uR"({"hello":1})"_qs});
    ASSERT_TRUE(test::waitFor([&] { return stranger.lines.contains(uR"({"event":"closed"})"_qs); }))
        << stranger.lines.join(u'\n').toStdString();
    EXPECT_EQ(stranger.lines, (QStringList{uR"({"event":"connected"})"_qs, uR"({"event":"closed"})"_qs}));

    // A watch of this user still gets in.
    GreetingWatch peer;
    EXPECT_TRUE(peer.waitForContext([](const QJsonObject &) { return true; }));
}

TEST(WatchEndToEnd, InTheBackgroundWatchInputStartsTheConnection)
{
    KELVOR_REQUIRE_TEST_ENV();
    for (const bool program : {false, true}) {
        SCOPED_TRACE(program ? "the kelvor-watch program greets as it starts" : "a watch peer says hello");
        test::TempHome home;
        apptest::PairedHost paired;
        ASSERT_TRUE(paired.host);
        paired.pair();
        Kelvor kelvor({u"--background"_qs});
        ASSERT_TRUE(kelvor.listening);
        ASSERT_TRUE(test::waitFor([] {
            return apptest::logLines(u"ContentView"_qs).contains(u"scenă: background"_qs);
        }));
        EXPECT_EQ(paired.host->handshakes(), 0);   // hidden, the app leaves the connection alone

        std::unique_ptr<GreetingWatch> peer;
        std::unique_ptr<test::ChildProcess> watch;
        if (program)
            watch = std::make_unique<test::ChildProcess>(QStringLiteral(KELVOR_WATCH_APP));
        else
            peer = std::make_unique<GreetingWatch>();
        EXPECT_TRUE(test::waitFor([&] { return hasMotionKey(paired); }, 20000));
        if (peer) {
            EXPECT_TRUE(peer->waitForContext(isConnected));
        }
    }
}

// The watch app in this process against kelvor, which drives a paired host ("Birou") and knows a
// second computer ("Acasă") that nobody answers for.
class WatchApp : public ::testing::Test {
protected:
    void SetUp() override
    {
        KELVOR_REQUIRE_TEST_ENV();
        ASSERT_TRUE(paired.host);
        paired.pair({other});
        kelvor = std::make_unique<Kelvor>();
        ASSERT_TRUE(kelvor->listening);
        ASSERT_TRUE(watch.show());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
        ASSERT_TRUE(test::waitFor([&] { return status() == u"Birou"_qs; }, 20000)) << status().toStdString();
        ASSERT_TRUE(test::waitFor([&] { return hasMotionKey(paired); }));
        Haptics::shared().clear();
    }
    void TearDown() override
    {
        watch.window()->close();
    }

    QQuickView *window() { return watch.window(); }
    QQuickItem *item(const QString &name) { return apptest::findItem(*window(), name); }
    QString status() { return item(u"trackpadStatus"_qs)->property("text").toString(); }
    QPoint surfaceCentre()
    {
        QQuickItem *surface = item(u"trackpadSurface"_qs);
        return surface->mapToScene({surface->width() / 2, surface->height() / 2}).toPoint();
    }
    // Turns to the page and waits until it has come to rest on screen.
    void showPage(int index)
    {
        item(u"pages"_qs)->setProperty("currentIndex", index);
        QQuickItem *page = item(index == 0 ? u"trackpadPage"_qs : u"devicesPage"_qs);
        ASSERT_TRUE(test::waitFor([&] { return page->mapToScene({0, 0}) == QPointF(0, 0); }));
    }
    // A touch that lifts where it went down after the given time.
    void tap(double seconds)
    {
        QTest::mousePress(window(), Qt::LeftButton, {}, surfaceCentre());
        clock.advance(seconds);
        QTest::mouseRelease(window(), Qt::LeftButton, {}, surfaceCentre());
    }
    // What reached the host on its stream from the given entry on, as JSON objects of one case.
    std::vector<QJsonObject> streamedCase(const QString &name)
    {
        std::vector<QJsonObject> out;
        for (const QString &json : paired.streamed()) {
            const QJsonObject object = QJsonDocument::fromJson(json.toUtf8()).object();
            if (object.contains(name))
                out.push_back(object.value(name).toObject());
        }
        return out;
    }

    test::TempHome home;
    apptest::PairedHost paired;
    Computer other{u"home-1"_qs, u"Acasă"_qs, HostPlatform::windows, {}, {}};   // nowhere to dial
    std::unique_ptr<Kelvor> kelvor;
    MediaClock::Manual clock{1000};
    WatchSession session{WatchSession::Role::watch};
    KelvorWatchApp watch{&session};
};

TEST_F(WatchApp, TapsClickWheelScrollsAndDragsMove)
{
    EXPECT_TRUE(apptest::saveScreenshot(*window(), u"watch-trackpad"_qs));

    tap(0.3);
    ASSERT_TRUE(test::waitFor([&] { return streamedCase(u"click"_qs).size() == 1; }));
    tap(0.6);
    ASSERT_TRUE(test::waitFor([&] { return streamedCase(u"click"_qs).size() == 2; }));
    EXPECT_EQ(streamedCase(u"click"_qs)[0].value(u"_0"_qs).toString(), u"left"_qs);
    EXPECT_EQ(streamedCase(u"click"_qs)[1].value(u"_0"_qs).toString(), u"right"_qs);
    const auto clicks = Haptics::shared().played();
    EXPECT_EQ(clicks, std::vector<HapticRequest>(2, HapticRequest::watch(HapticRequest::WatchType::click)));

    // One notch of the wheel is a crown step of 0.1: a scroll of 1.8 as the watch's float carries it.
    QWheelEvent notch(QPointF(surfaceCentre()), window()->mapToGlobal(QPointF(surfaceCentre())), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window(), &notch);
    ASSERT_TRUE(test::waitFor([&] { return !streamedCase(u"scroll"_qs).empty(); }));
    EXPECT_EQ(streamedCase(u"scrollBegan"_qs).size(), 1u);
    EXPECT_EQ(streamedCase(u"scroll"_qs).front().value(u"dx"_qs).toDouble(), 0.0);
    EXPECT_EQ(streamedCase(u"scroll"_qs).front().value(u"dy"_qs).toDouble(), double(1.8f));
    EXPECT_TRUE(test::waitFor([&] { return streamedCase(u"scrollEnded"_qs).size() == 1; }));

    // A drag of 10 points to the right moves the pointer 32 points, and is no tap.
    const double before = paired.moveTos().empty() ? 0 : paired.moveTos().back().x;
    const QPoint start = surfaceCentre();
    QTest::mousePress(window(), Qt::LeftButton, {}, start);
    for (int x = 2; x <= 10; x += 2)
        QTest::mouseMove(window(), start + QPoint(x, 0));
    QTest::mouseRelease(window(), Qt::LeftButton, {}, start + QPoint(10, 0));
    ASSERT_TRUE(test::waitFor([&] {
        return !paired.moveTos().empty() && paired.moveTos().back().x - before >= 32 - 1e-9;
    }));
    EXPECT_NEAR(paired.moveTos().back().x - before, 32, 1e-4);
    EXPECT_EQ(streamedCase(u"click"_qs).size(), 2u);
}

TEST_F(WatchApp, PickingADeviceChecksItAtOnceAndKelvorFollows)
{
    showPage(1);
    // Coming on screen asks for a fresh list; both computers are there, the host checked.
    ASSERT_TRUE(test::waitFor([&] { return item(u"device:home-1"_qs) && item(u"device:"_qs + paired.id); }));
    EXPECT_TRUE(item(u"checkmark:"_qs + paired.id)->isVisible());
    EXPECT_FALSE(item(u"checkmark:home-1"_qs)->isVisible());
    EXPECT_FALSE(item(u"devicesEmpty"_qs)->isVisible());
    EXPECT_TRUE(apptest::saveScreenshot(*window(), u"watch-devices"_qs));

    ASSERT_TRUE(apptest::tap(*window(), u"device:home-1"_qs));
    // At once, before kelvor has heard of it.
    EXPECT_TRUE(item(u"checkmark:home-1"_qs)->isVisible());
    EXPECT_FALSE(item(u"checkmark:"_qs + paired.id)->isVisible());
    EXPECT_EQ(Haptics::shared().played(),
              std::vector<HapticRequest>{HapticRequest::watch(HapticRequest::WatchType::success)});

    // kelvor selects it: the host's link goes, and the selection comes back in the context.
    EXPECT_TRUE(test::waitFor([&] { return paired.host->openConnections() == 0; }));
    EXPECT_TRUE(test::waitFor([&] {
        return watch.link().selectedID() == u"home-1"_qs && !watch.link().connected();
    }));
    showPage(0);
    EXPECT_EQ(status(), u"iPhone-ul se conectează…"_qs);
}
