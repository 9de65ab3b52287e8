// Screen mode on the app's window, offscreen, against a test desktop host with its screen port on
// a loopback address of its own: the dock's button puts the computer's live screen in place of the
// trackpad, the picture is the host's, and a tap or the mouse wheel on it reaches the host at the
// picture's point. The clock and the main queue are manual, so the wheel's quiet time is the test's.

#include "AppTestSupport.h"

#include "Kelvor/app/KelvorApp.h"
#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/SecretStore.h"
#include "Kelvor/input/ContentView.h"
#include "Kelvor/input/ScreenGestures.h"
#include "Kelvor/input/ScreenUIView.h"
#include "Kelvor/input/StatusViews.h"
#include "Kelvor/input/TrackpadUIView.h"
#include "peers/ScreenFixture.h"
#include "peers/TestDesktopHost.h"
#include "peers/TestScreenHost.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"

#include "ScreenTestSupport.h"

#include <QPointingDevice>
#include <QQuickView>
#include <QTest>
#include <QWheelEvent>

#include <optional>

namespace {

using apptest::touchScreen;

class ScreenModeWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        KELVOR_REQUIRE_TEST_ENV();
        // Parallel tests share the keyring: an account of our own.
        id = apptest::freshHostID();
        secret = apptest::freshSecret();
        storeSecret(secret, id);
        host = TestDesktopHost::onFreshLoopback(
            {.secret = secret, .port = controlPort, .id = id, .name = u"Test Mac"_qs, .screen = true});
        ASSERT_TRUE(host && host->screen()) << "no free loopback address for the host";
        host->setAnswersListApps(false);
        savePairedComputers({Computer{id, u"Test Mac"_qs, HostPlatform::mac, {}, {host->address().toString()}}});
        sharedDefaults().setString(selectedComputerIDKey, id);

        client.emplace();
        app = apptest::showApp(*client);
        ASSERT_TRUE(app);
        screen = app->mainScreen();
        trackpad = app->window()->rootObject()->findChild<TrackpadUIView *>(u"trackpad"_qs);
        ASSERT_TRUE(trackpad);
        ASSERT_TRUE(test::waitFor([&] { return screen->connected(); }));
    }

    void TearDown() override
    {
        app.reset();
        if (client)
            client->stop();
        if (!id.isEmpty())
            deleteSecret(id);
    }

    QQuickWindow &window() { return *app->window(); }
    ScreenUIView *screenView() { return window().contentItem()->findChild<ScreenUIView *>(); }
    QTest::QTouchEventSequence touch() { return QTest::touchEvent(&window(), touchScreen()); }

    // Where a point of the picture (0...1 across and down) lies in the window.
    QPoint windowPoint(QPointF onPicture)
    {
        ScreenUIView *view = screenView();
        const QRectF frame = view->gestures().videoFrame();
        return view->mapToScene(frame.topLeft() + QPointF(frame.width() * onPicture.x(), frame.height() * onPicture.y()))
            .toPoint();
    }
    // Where a window point lands on the picture, as the view normalises it.
    QPointF onPicture(QPoint point)
    {
        ScreenUIView *view = screenView();
        return view->gestures().normalise(view->mapFromScene(point)).value_or(QPointF(-1, -1));
    }

    template <typename T> std::vector<T> received() const
    {
        std::vector<T> out;
        for (const auto &r : host->received())
            if (const auto *message = std::get_if<T>(&r.message))
                out.push_back(*message);
        return out;
    }

    test::TempHome home;
    MediaClock::Manual clock{1000};
    MainQueue::Manual queue;   // the client's tick and keep-alive are the test's to run
    QString id, secret;
    std::unique_ptr<TestDesktopHost> host;
    std::optional<RemoteClient> client;
    std::unique_ptr<KelvorApp> app;
    ContentView *screen = nullptr;
    TrackpadUIView *trackpad = nullptr;
};

TEST_F(ScreenModeWindow, TheComputersScreenTakesTheTrackpadsPlaceAndTakesTouches)
{
    EXPECT_EQ(screenView(), nullptr) << "no screen view before the mode";
    ASSERT_TRUE(apptest::tap(window(), u"dockButton:screen"_qs));
    ASSERT_TRUE(client->screenMode());
    ASSERT_TRUE(screenView());
    EXPECT_TRUE(screenView()->isVisible());
    EXPECT_FALSE(screenView()->acceptsTouches()) << "nothing to touch while connecting";
    EXPECT_FALSE(trackpad->acceptsTouches());
    EXPECT_EQ(screen->trackpadOpacity(), 0.0);

    // The host's picture on the window: red at the top-left quarter's middle, blue at the other's.
    ASSERT_TRUE(test::waitFor([&] {
        return client->screenState() && std::holds_alternative<ScreenClient::Showing>(*client->screenState());
    }));
    EXPECT_TRUE(screenView()->acceptsTouches());
    EXPECT_EQ(screenView()->videoSize(), QSizeF(320, 240));
    const QPoint red = windowPoint({0.25, 0.25}), blue = windowPoint({0.75, 0.25});
    ASSERT_TRUE(test::waitFor([&] {
        const QImage frame = window().grabWindow();
        return screentest::nearColour(frame.pixel(red), ScreenFixture::quadrantRed)
               && screentest::nearColour(frame.pixel(blue), ScreenFixture::quadrantBlue);
    }));
    // Drawn where the view lies in the window: just above the picture is the view's black.
    const QPoint above = windowPoint({0.25, -0.02});
    EXPECT_EQ(window().grabWindow().pixel(above) & 0xffffff, 0u) << above.x() << ", " << above.y();
    EXPECT_TRUE(apptest::saveScreenshot(window(), u"screen-mode"_qs));

    // A tap on the picture: pressed and lifted at its point on the host's screen.
    touch().press(0, red);
    touch().release(0, red);
    ASSERT_TRUE(test::waitFor([&] { return received<Msg::TouchAt>().size() == 2; }));
    const QPointF expected = onPicture(red);
    for (const auto &at : received<Msg::TouchAt>()) {
        EXPECT_DOUBLE_EQ(at.x, expected.x());
        EXPECT_DOUBLE_EQ(at.y, expected.y());
    }
    EXPECT_EQ(received<Msg::TouchAt>()[0].phase, ScreenGestures::pressBegan);
    EXPECT_EQ(received<Msg::TouchAt>()[1].phase, ScreenGestures::pressEnded);

    // One notch of the mouse wheel over the blue part: the host's pointer goes there, it scrolls,
    // and once the wheel has been quiet long enough the scroll ends.
    clock.advance(1);
    QWheelEvent notch(blue, window().mapToGlobal(blue), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QGuiApplication::sendEvent(&window(), &notch);
    ASSERT_TRUE(test::waitFor([&] { return received<Msg::Scroll>().size() == 1; }));
    const auto pointer = received<Msg::TouchAt>().back();
    EXPECT_EQ(pointer.phase, ScreenGestures::twoFingers);
    EXPECT_DOUBLE_EQ(pointer.x, onPicture(blue).x());
    EXPECT_EQ(received<Msg::ScrollBegan>().size(), 1u);
    EXPECT_DOUBLE_EQ(received<Msg::Scroll>()[0].dy, TouchSurface::wheelNotchPoints * ScreenGestures::scrollGain);
    EXPECT_TRUE(received<Msg::ScrollEnded>().empty());
    clock.advance(ScreenGestures::wheelQuietTime);
    queue.runDue();
    ASSERT_TRUE(test::waitFor([&] { return received<Msg::ScrollEnded>().size() == 1; }));

    // Back to the trackpad: the screen view and its stream go.
    ASSERT_TRUE(apptest::tap(window(), u"dockButton:screen"_qs));
    EXPECT_FALSE(client->screenMode());
    EXPECT_EQ(client->screenState(), std::nullopt);
    EXPECT_TRUE(test::waitFor([&] { return screenView() == nullptr; }));
    EXPECT_TRUE(trackpad->acceptsTouches());
    EXPECT_EQ(screen->trackpadOpacity(), 1.0);
    EXPECT_TRUE(test::waitFor([&] { return host->screen()->openConnections() == 0; }));
}

TEST_F(ScreenModeWindow, AStreamTheHostEndedOffersARetryAndTheWayBack)
{
    const auto stateIs = [&](auto alternative) {
        return test::waitFor([&] {
            return client->screenState() && std::holds_alternative<decltype(alternative)>(*client->screenState());
        });
    };
    host->screen()->setClosesBeforeFrames(true);
    client->toggleScreen();
    ASSERT_TRUE(stateIs(ScreenClient::Failed{}));
    ASSERT_TRUE(screenView());
    EXPECT_FALSE(screenView()->acceptsTouches());
    QQuickItem *failure = apptest::findItem(window(), u"screenFailure"_qs);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(test::waitFor([&] { return failure->isVisible(); }));
    EXPECT_EQ(screen->screenStatus()->failure(), ScreenClient::nothingShownText);

    // The retry opens a new stream; the way back turns the mode off.
    ASSERT_TRUE(apptest::tap(window(), u"retryScreen"_qs));
    ASSERT_TRUE(test::waitFor([&] { return host->screen()->screenStarts() == 2; }));
    ASSERT_TRUE(stateIs(ScreenClient::Failed{}));
    ASSERT_TRUE(apptest::tap(window(), u"backToTrackpad"_qs));
    EXPECT_FALSE(client->screenMode());
    EXPECT_EQ(client->screenState(), std::nullopt);
    EXPECT_TRUE(test::waitFor([&] { return screenView() == nullptr; }));

    host->screen()->setClosesBeforeFrames(false);
    ASSERT_TRUE(apptest::tap(window(), u"dockButton:screen"_qs));
    ASSERT_TRUE(stateIs(ScreenClient::Showing{}));
    EXPECT_EQ(host->screen()->screenStarts(), 3);
    EXPECT_TRUE(screenView()->acceptsTouches());
}

} // namespace
