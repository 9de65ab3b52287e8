// The app in this process, offscreen, against a test desktop host on a loopback address of its own:
// it pairs through a pairing link, connects, and touches and keys on the main screen reach the
// host as the real wire carries them. Pairing keeps the secret in the keyring of scripts/test-env.
// The tests of gestures and of the client's tick run on a manual clock and main queue: a tap is a
// tap however slowly the machine runs, and no hold, tick or keep-alive happens behind their back.

#include "AppTestSupport.h"

#include "Kelvor/app/KelvorApp.h"
#include "Kelvor/app/WatchBridge.h"
#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/SecretStore.h"
#include "Kelvor/input/ContentView.h"
#include "Kelvor/input/TrackpadEngine.h"
#include "Kelvor/input/TrackpadUIView.h"
#include "peers/TestDesktopHost.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"
#include "platform/PulseVolume.h"
#include "platform/VolumeButtons.h"

#include "RemoteClientProbe.h"
#include "SoundSink.h"

#include <QPointingDevice>
#include <QRegularExpression>
#include <QQuickView>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <optional>

namespace {

using apptest::touchScreen;

class MainScreenEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        KELVOR_REQUIRE_TEST_ENV();
        // Parallel tests share the keyring: an account of our own.
        id = apptest::freshHostID();
        secret = apptest::freshSecret();
        // The app dials the control port, so the host takes an address of its own to have it.
        host = apptest::hostOnFreshLoopback(id, secret, u"Test Mac"_qs);
        ASSERT_TRUE(host) << "no free loopback address for the host";
        client = std::make_unique<RemoteClient>();
        app = std::make_unique<KelvorApp>([this]() -> RemoteClient & { return *client; });
        ASSERT_TRUE(app->show());
        screen = app->mainScreen();
        trackpad = app->window()->rootObject()->findChild<TrackpadUIView *>(u"trackpad"_qs);
        ASSERT_TRUE(trackpad);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window()));
        // The process's shared capture would follow the sound server's default output, which the
        // kelvor programs of other tests move too; the test of the capture gives one of its own.
        screen->setVolumeButtonsCapture(nullptr);
    }

    void TearDown() override
    {
        app.reset();
        if (client)
            client->stop();
        if (!id.isEmpty())
            deleteSecret(id);
    }

    QUrl pairingLink() const { return apptest::pairingLink(id, u"Test Mac"_qs, secret, host->address()); }

    // Opens the host's pairing link as the desktop hands it over, and waits for the connection.
    void pairAndConnect()
    {
        ASSERT_TRUE(test::waitFor([&] { return client->isRunning(); }));
        app->openURL(pairingLink());
        ASSERT_TRUE(test::waitFor([&] { return screen->connected(); }));
    }

    QTest::QTouchEventSequence touch() { return QTest::touchEvent(app->window(), touchScreen()); }

    // What reached the host, as wire JSON: on its stream, and opened from its motion port.
    QStringList streamed(const QString &caseName) const
    {
        QStringList out;
        for (const auto &r : host->received())
            if (::caseName(r.message) == caseName)
                out << QString::fromUtf8(r.json);
        return out;
    }
    std::vector<Msg::MoveTo> moveTos() const
    {
        std::vector<Msg::MoveTo> out;
        for (const auto &d : host->datagrams())
            if (const auto *m = std::get_if<Msg::MoveTo>(&d.message))
                out.push_back(*m);
        return out;
    }
    // The case names of the gesture's messages on the stream from the given one on, keep-alive
    // traffic left out and a run of one case written once with "…".
    QStringList gestureNames(size_t from) const
    {
        QStringList out;
        for (size_t i = from; i < host->received().size(); ++i) {
            const QString name = caseName(host->received()[i].message);
            if (name == u"ping"_qs || name == u"log"_qs)
                continue;
            if (!out.isEmpty() && (out.last() == name || out.last() == name + u"…"_qs))
                out.last() = name + u"…"_qs;
            else
                out << name;
        }
        return out;
    }

    // Whatever the stream carried so far has reached the host: a marker behind it on the active link
    // (a log line, which the gestures' checks pass over).
    void allArrived()
    {
        const auto &links = RemoteClientProbe::links(*client);
        const auto active = std::find_if(links.begin(), links.end(),
                                         [&](const auto &link) { return link->id() == client->activeID(); });
        ASSERT_NE(active, links.end());
        const QString marker = u"marker "_qs + QString::number(++m_markers);
        (*active)->send(Msg::Log{marker});
        ASSERT_TRUE(test::waitFor([&] { return streamed(u"log"_qs).contains(apptest::json(Msg::Log{marker})); }));
    }

    QQuickWindow &window() { return *app->window(); }
    QString text(const QString &name)
    {
        QQuickItem *item = apptest::findItem(window(), name);
        return item ? item->property("text").toString() : u"(no "_qs + name + u')';
    }

    test::TempHome home;
    QString id, secret;
    std::unique_ptr<TestDesktopHost> host;
    // None: the main queue's own timers, as in the app. The tests on a manual clock put one here.
    std::optional<MainQueue::Manual> queue;
    std::unique_ptr<RemoteClient> client;
    std::unique_ptr<KelvorApp> app;
    ContentView *screen = nullptr;
    TrackpadUIView *trackpad = nullptr;

private:
    int m_markers = 0;
};

// The client's tick, the trackpad's hold and every other delayed work wait for the test, whose
// clock stands still until it moves it.
class MainScreenOnAManualClock : public MainScreenEndToEnd {
protected:
    MainScreenOnAManualClock() { queue.emplace(); }
    MediaClock::Manual clock{1000};
};

TEST_F(MainScreenEndToEnd, StartUpHandsTheOneClientToTheWatchBridgeAndStartsIt)
{
    EXPECT_EQ(WatchBridge::shared().client.data(), client.get());
    EXPECT_TRUE(test::waitFor([&] { return client->isRunning(); }));   // the window became active
    EXPECT_EQ(apptest::logLines(u"KelvorApp"_qs).value(0), u"lansare"_qs);
}

TEST(KelvorWindow, SizeFollowsTheScreen)
{
    struct Case {
        const char *name;
        QSize available, expected;
    };
    const Case cases[] = {
        {"a full-HD desktop has room for the whole phone", {1920, 1053}, {390, 844}},
        {"an 800-pixel screen: nine tenths of its height", {1280, 773}, {321, 695}},
        {"a narrow screen limits the width instead", {300, 1000}, {270, 584}},
        {"no screen to measure: the phone's own size", {}, {390, 844}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KelvorApp::windowSize(c.available), c.expected);
    }
}

TEST_F(MainScreenEndToEnd, WindowOpensAtASizeThatFitsItsScreen)
{
    const QSize available = app->window()->screen()->availableGeometry().size();
    EXPECT_EQ(app->window()->size(), KelvorApp::windowSize(available));
    EXPECT_LT(app->window()->height(), available.height());
    EXPECT_EQ(trackpad->size().toSize(), app->window()->size() - QSize(12, 12));   // the centre's margins
}

TEST_F(MainScreenEndToEnd, UntilConnectedTheTrackpadTakesNoTouch)
{
    touch().press(0, QPoint(150, 300));
    EXPECT_EQ(trackpad->engine().fingersDown(), 0);
    touch().release(0, QPoint(150, 300));
    EXPECT_FALSE(screen->volumeCapture());

    pairAndConnect();
    EXPECT_TRUE(screen->trackpadTakesTouches());
    EXPECT_TRUE(screen->showsFirstRunHint());
    EXPECT_TRUE(screen->volumeCapture());
    touch().press(0, QPoint(150, 300));
    EXPECT_EQ(trackpad->engine().fingersDown(), 1);
    touch().release(0, QPoint(150, 300));
    EXPECT_FALSE(screen->showsFirstRunHint());   // gone with the first touch, for good
}

TEST_F(MainScreenOnAManualClock, TouchesAndKeysReachTheHost)
{
    pairAndConnect();
    ASSERT_TRUE(test::waitFor([&] { return !streamed(u"motionKey"_qs).isEmpty(); }));

    // One finger slides: a touchDown on the stream, then running sums on the motion port.
    QPoint at(100, 300);
    touch().press(0, at);
    for (int i = 0; i < 6; ++i) {
        clock.advance(1.0 / 60);
        at += QPoint(20, 0);
        touch().move(0, at);
    }
    touch().release(0, at);
    ASSERT_TRUE(test::waitFor([&] { return moveTos().size() >= 6; }));
    EXPECT_EQ(streamed(u"touchDown"_qs).size(), 1);
    EXPECT_TRUE(streamed(u"move"_qs).isEmpty());   // no move on the stream while the motion port works
    const auto sums = moveTos();
    for (size_t i = 1; i < sums.size(); ++i) {
        EXPECT_GT(sums[i].x, sums[i - 1].x);
        EXPECT_EQ(sums[i].y, 0);
        EXPECT_GE(sums[i].t, sums[i - 1].t);
    }

    // A quick tap clicks: pressed and lifted at one moment of the clock, a while after the slide.
    ASSERT_NO_FATAL_FAILURE(allArrived());
    clock.advance(0.4);
    auto from = host->received().size();
    touch().press(0, QPoint(200, 400));
    touch().release(0, QPoint(200, 400));
    ASSERT_TRUE(test::waitFor([&] { return !streamed(u"click"_qs).isEmpty(); }));
    EXPECT_EQ(streamed(u"click"_qs), QStringList{uR"({"click":{"_0":"left"}})"_qs});
    EXPECT_EQ(gestureNames(from), (QStringList{u"touchDown"_qs, u"click"_qs}));

    // Two fingers slide: a scroll from beginning to end.
    ASSERT_NO_FATAL_FAILURE(allArrived());
    clock.advance(0.4);
    from = host->received().size();
    QPoint a(120, 300), b(220, 300);
    touch().press(0, a).press(1, b);
    for (int i = 0; i < 5; ++i) {
        clock.advance(1.0 / 60);
        a += QPoint(0, 12);
        b += QPoint(0, 12);
        touch().move(0, a).move(1, b);
    }
    touch().release(0, a).release(1, b);
    ASSERT_TRUE(test::waitFor([&] { return !streamed(u"scrollEnded"_qs).isEmpty(); }));
    EXPECT_EQ(gestureNames(from), (QStringList{u"touchDown"_qs, u"scrollBegan"_qs, u"scroll…"_qs, u"scrollEnded"_qs}));

    // Command latched in the dock's row, then "a" typed on the keyboard: one shortcut.
    screen->setKeyboardOn(true);
    ASSERT_TRUE(trackpad->hasActiveFocus());
    screen->setModifiers(KeyModifiers{KeyModifiers::command});
    QTest::keyClick(app->window(), 'a');
    ASSERT_TRUE(test::waitFor([&] { return !streamed(u"shortcut"_qs).isEmpty(); }));
    EXPECT_EQ(streamed(u"shortcut"_qs), QStringList{uR"({"shortcut":{"_0":"a","_1":1}})"_qs});
    EXPECT_TRUE(screen->modifiers().isEmpty());
    QTest::keyClick(app->window(), 'b');
    ASSERT_TRUE(test::waitFor([&] { return !streamed(u"text"_qs).isEmpty(); }));
    EXPECT_EQ(streamed(u"text"_qs), QStringList{uR"({"text":{"_0":"b"}})"_qs});
    EXPECT_EQ(host->rejectedDatagrams(), 0);
}

TEST_F(MainScreenOnAManualClock, ScreenshotOfTheConnectedMainScreen)
{
    pairAndConnect();
    EXPECT_EQ(screen->pairedBanner(), u"Test Mac"_qs);
    const QObject *banner = app->window()->rootObject()->findChild<QObject *>(u"pairedBanner"_qs);
    ASSERT_TRUE(banner);
    // A finger a little below the middle; the background a little lower, at the left edge.
    const QSize size = app->window()->size();
    const QPoint finger(size.width() / 2, size.height() * 56 / 100), background(20, size.height() * 71 / 100);
    touch().press(0, finger);
    // The finger stays down until it holds, well within the banner's time: its glow has faded in
    // and taken the hold's look. Then wait until the banner has come down and the frame shows it.
    clock.advance(TrackpadEngine::holdDelay);
    queue->runDue();
    ASSERT_TRUE(test::waitFor([&] {
        if (banner->property("opacity").toDouble() < 1 || banner->property("y").toDouble() != 44)
            return false;
        const QImage frame = app->window()->grabWindow();
        return frame.pixelColor(finger).lightness() > frame.pixelColor(background).lightness() + 30;
    }));
    const QImage frame = app->window()->grabWindow();
    touch().release(0, finger);
    const QString path = QStringLiteral(KELVOR_TEST_OUTPUT_DIR) + u"/main-screen-connected.png"_qs;
    EXPECT_TRUE(frame.save(path)) << path.toStdString();
}

// The dock on the window: media keys, shortcuts and the keyboard row's latched modifiers reach the
// host as the real wire carries them; the status pill's menu lists the open link.
TEST_F(MainScreenEndToEnd, TheDockAndThePillMenuOnTheWindow)
{
    pairAndConnect();
    // Once the connecting view has faded out, so the pictures show what stays.
    ASSERT_TRUE(test::waitFor([&] {
        return apptest::findItem(window(), u"dock"_qs)->opacity() == 1.0
               && apptest::findItem(window(), u"connectingView"_qs)->opacity() == 0;
    }));

    ASSERT_TRUE(apptest::tap(window(), u"dockButton:media"_qs));
    ASSERT_TRUE(test::waitFor([&] { return apptest::findItem(window(), u"mediaKey:Luminozitate mai mare"_qs); }));
    EXPECT_TRUE(apptest::saveScreenshot(window(), u"dock-media"_qs));
    ASSERT_TRUE(apptest::tap(window(), u"mediaKey:Volum mai mare"_qs));
    ASSERT_TRUE(test::waitFor([&] { return !streamed(u"key"_qs).isEmpty(); }));
    EXPECT_EQ(streamed(u"key"_qs), QStringList{uR"({"key":{"_0":"volumeUp","_1":0}})"_qs});

    // Straight from media to shortcuts.
    ASSERT_TRUE(apptest::tap(window(), u"dockButton:shortcuts"_qs));
    ASSERT_TRUE(test::waitFor([&] { return apptest::findItem(window(), u"shortcut:Spotlight"_qs); }));
    EXPECT_TRUE(apptest::saveScreenshot(window(), u"dock-shortcuts"_qs));
    ASSERT_TRUE(apptest::tap(window(), u"shortcut:Spotlight"_qs));
    ASSERT_TRUE(test::waitFor([&] { return !streamed(u"shortcut"_qs).isEmpty(); }));
    EXPECT_EQ(streamed(u"shortcut"_qs), QStringList{uR"({"shortcut":{"_0":" ","_1":1}})"_qs});

    // The keyboard takes the bar's place and the panel's; ⌘ and ⇧ ride on the next key.
    ASSERT_TRUE(apptest::tap(window(), u"dockButton:keyboard"_qs));
    EXPECT_TRUE(screen->keyboardOn());
    ASSERT_TRUE(test::waitFor([&] { return trackpad->hasActiveFocus(); }));
    ASSERT_TRUE(test::waitFor([&] { return apptest::tap(window(), u"key:Command"_qs); }));
    ASSERT_TRUE(apptest::tap(window(), u"key:Shift"_qs));
    EXPECT_EQ(screen->modifiers().rawValue, 9);
    EXPECT_TRUE(apptest::saveScreenshot(window(), u"dock-keyboard"_qs));
    ASSERT_TRUE(apptest::tap(window(), u"key:Escape"_qs));
    ASSERT_TRUE(test::waitFor([&] { return streamed(u"key"_qs).size() == 2; }));
    EXPECT_EQ(streamed(u"key"_qs).last(), uR"({"key":{"_0":"escape","_1":9}})"_qs);
    EXPECT_TRUE(screen->modifiers().isEmpty());
    EXPECT_TRUE(trackpad->hasActiveFocus());   // the keys never took the keyboard from the trackpad
    ASSERT_TRUE(apptest::tap(window(), u"key:hide"_qs));
    EXPECT_FALSE(screen->keyboardOn());

    // The pill's menu: this computer checked, and the one open link with its latency, active.
    ASSERT_TRUE(apptest::tap(window(), u"statusPill"_qs));
    const QRegularExpression linkRow(u"^menuRow:Rețea locală · \\d+ ms ✓$"_qs);
    ASSERT_TRUE(test::waitFor([&] {
        QQuickItem *row = apptest::findItem(window(), [&](const QString &name) { return linkRow.match(name).hasMatch(); });
        return row && row->isVisible();
    }));
    EXPECT_TRUE(apptest::findItem(window(), u"menuRow:Test Mac"_qs));
    EXPECT_TRUE(apptest::saveScreenshot(window(), u"device-menu"_qs));
}

TEST_F(MainScreenEndToEnd, AHostWithoutAccessibilityTurnsThePillOrange)
{
    host->setAccessibilityGranted(false);
    pairAndConnect();
    ASSERT_TRUE(test::waitFor([&] { return text(u"pillTitle"_qs) == u"Permite Accesibilitatea pe "_qs + test::isolated(u"Test Mac"); }));
    EXPECT_EQ(screen->statusPill()->tint(), u"orange"_qs);
    QQuickItem *dot = apptest::findItem(window(), u"pillDot"_qs);
    ASSERT_TRUE(test::waitFor([&] {
        return dot->property("color").value<QColor>() == QColor(u"#ff9f0a"_qs)
               && apptest::findItem(window(), u"connectingView"_qs)->opacity() == 0;
    }));
    EXPECT_TRUE(apptest::saveScreenshot(window(), u"status-no-accessibility"_qs));
}

TEST_F(MainScreenOnAManualClock, ASilentHostTurnsThePillFromConnected)
{
    pairAndConnect();
    ASSERT_TRUE(test::waitFor([&] { return text(u"pillTitle"_qs) == u"Test Mac"_qs; }));
    host->setAnswersPings(false);

    struct Step {
        const char *name;
        double at;
        QString pill, tint;
    };
    const Step steps[] = {
        {"2.4 s silent: still connected", 1002.4, u"Test Mac"_qs, u"green"_qs},
        {"2.6 s: its last answer is too old to carry input", 1002.6, u"Se conectează la "_qs + test::isolated(u"Test Mac"), u"yellow"_qs},
        {"3.5 s: pinged once more, still open", 1003.5, u"Se conectează la "_qs + test::isolated(u"Test Mac"), u"yellow"_qs},
        {"3.6 s: closed, and nothing left", 1003.6, u"Se caută "_qs + test::isolated(u"Test Mac"), u"secondary"_qs},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        clock.set(step.at);
        client->tick();
        EXPECT_TRUE(test::waitFor([&] { return text(u"pillTitle"_qs) == step.pill; })) << text(u"pillTitle"_qs).toStdString();
        EXPECT_EQ(screen->statusPill()->tint(), step.tint);
        if (step.at == 1002.6) {
            EXPECT_TRUE(test::waitFor([&] {
                return apptest::findItem(window(), u"connectingView"_qs)->opacity() == 1
                       && apptest::findItem(window(), u"pillDot"_qs)->property("color").value<QColor>()
                              == QColor(u"#ffd60a"_qs);
            }));
            EXPECT_EQ(text(u"connectingTitle"_qs), u"Se conectează la "_qs + test::isolated(u"Test Mac") + u"…"_qs);
            EXPECT_TRUE(apptest::saveScreenshot(window(), u"status-connecting"_qs));
        }
    }
    EXPECT_TRUE(screen->showsConnecting());
    EXPECT_EQ(text(u"connectingTitle"_qs), u"Caut "_qs + test::isolated(u"Test Mac") + u"…"_qs);
}

TEST_F(MainScreenEndToEnd, TheVolumeButtonsPressTheHostsVolume)
{
    test::SoundSink sink;
    ASSERT_TRUE(sink.isLoaded());
    ASSERT_TRUE(sink.setVolume(u"80%"_qs));
    PulseVolume observer(sink.name());
    observer.open();
    const auto sinkAt = [&](double volume) {
        return test::waitFor([&] { return observer.volume() && std::fabs(*observer.volume() - volume) < 0.001; });
    };
    ASSERT_TRUE(sinkAt(0.8));
    auto output = std::make_unique<PulseVolume>(sink.name());
    PulseVolume *pulse = output.get();
    VolumeButtons capture(std::move(output));
    screen->setVolumeButtonsCapture(&capture);
    EXPECT_FALSE(capture.isCapturing());   // nothing connected yet

    pairAndConnect();
    ASSERT_TRUE(capture.isCapturing());
    ASSERT_TRUE(sinkAt(0.5));
    ASSERT_TRUE(test::waitFor([&] { return !capture.isResetting(); }));

    ASSERT_TRUE(sink.setVolume(u"+5%"_qs));   // one step up on the phone's keys
    ASSERT_TRUE(test::waitFor([&] { return !streamed(u"key"_qs).isEmpty(); }));
    EXPECT_TRUE(sinkAt(0.5));
    EXPECT_EQ(streamed(u"key"_qs), QStringList{uR"({"key":{"_0":"volumeUp","_1":0}})"_qs});

    screen->settings()->setVolumeButtons(false);   // the setting off: capture ends, the user's volume comes back
    EXPECT_FALSE(capture.isCapturing());
    EXPECT_TRUE(sinkAt(0.8));
    ASSERT_TRUE(sink.setVolume(u"30%"_qs));
    ASSERT_TRUE(sinkAt(0.3));
    // The capture has been told of the change, and whatever it might have sent has reached the host.
    ASSERT_TRUE(test::waitFor([&] { return pulse->volume() && std::fabs(*pulse->volume() - 0.3) < 0.001; }));
    ASSERT_NO_FATAL_FAILURE(allArrived());
    EXPECT_EQ(streamed(u"key"_qs).size(), 1);
    EXPECT_NEAR(*observer.volume(), 0.3, 0.001);
}

} // namespace
