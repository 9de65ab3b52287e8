// The touchable screen in a real Qt Quick window (offscreen), driven by real Qt touch and mouse
// events: alone with a picture of its own, and end to end with the screen client and a test host
// whose screen port streams a fixture and whose control port receives the touches.

#include "Kelvor/client/ScreenClient.h"
#include "Kelvor/client/ScreenLayer.h"
#include "Kelvor/core/Links.h"
#include "Kelvor/input/ScreenUIView.h"
#include "ScreenTestSupport.h"
#include "TestSupport.h"
#include "TrackpadFixture.h"
#include "peers/ScreenFixture.h"
#include "peers/TestDesktopHost.h"
#include "peers/TestScreenHost.h"

#include <QPainter>
#include <QPointingDevice>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

using screentest::nearColour;

namespace {

QPointingDevice *touchScreen()
{
    static QPointingDevice *device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    return device;
}

// A 320 x 240 picture like the fixture's first: blue, the top-left quarter red.
QImage quadrantPicture()
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(ScreenFixture::quadrantBlue));
    QPainter(&image).fillRect(0, 0, 160, 120, QColor::fromRgb(ScreenFixture::quadrantRed));
    return image;
}

// The QML screen view in a phone-sized window of its own (390 x 844), every message recorded.
// A 320 x 240 stream fits to 390 x 292.5 points from y 275.75.
class Surface {
public:
    Surface()
    {
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(390, 844);
        view.setSource(QUrl(u"qrc:/Kelvor/Input/ScreenSurface.qml"_qs));
        screen = qobject_cast<ScreenUIView *>(view.rootObject());
        if (!screen)
            return;
        screen->setLayer(layer);
        screen->setVideoSize({320, 240});
        screen->send = [this](const RemoteMessage &m) { sent.push_back(m); };
        view.show();
        view.requestActivate();
        exposed = QTest::qWaitForWindowActive(&view);
    }

    QStringList described() const { return test::describe(sent); }
    QTest::QTouchEventSequence touch() { return QTest::touchEvent(&view, touchScreen()); }

    QQuickView view;
    ScreenUIView *screen = nullptr;
    std::shared_ptr<ScreenLayer> layer = std::make_shared<ScreenLayer>();
    bool exposed = false;
    std::vector<RemoteMessage> sent;
};

#define ASSERT_SURFACE(s)                                                                                \
    ASSERT_NE((s).screen, nullptr) << "ScreenSurface.qml did not load";                                 \
    ASSERT_TRUE((s).exposed)

const QPoint redMiddle(97, 349);      // a quarter of the way into the picture, both ways
const QPoint blueMiddle(292, 349);

} // namespace

TEST(ScreenSurface, DrawsTheNewestPictureFittedOnBlack)
{
    Surface s;
    ASSERT_SURFACE(s);
    QImage grabbed = s.view.grabWindow();
    EXPECT_TRUE(nearColour(grabbed.pixel(redMiddle), 0x000000)) << "black until a picture comes";

    s.layer->present(quadrantPicture(), 0);
    grabbed = s.view.grabWindow();
    EXPECT_TRUE(nearColour(grabbed.pixel(redMiddle), ScreenFixture::quadrantRed));
    EXPECT_TRUE(nearColour(grabbed.pixel(blueMiddle), ScreenFixture::quadrantBlue));
    EXPECT_TRUE(nearColour(grabbed.pixel(195, 200), 0x000000)) << "above the picture";
    EXPECT_TRUE(nearColour(grabbed.pixel(195, 600), 0x000000)) << "below the picture";
    EXPECT_EQ(s.screen->shown().serial, s.layer->current().serial);

    s.layer->clear();
    grabbed = s.view.grabWindow();
    EXPECT_TRUE(nearColour(grabbed.pixel(redMiddle), 0x000000));
}

TEST(ScreenSurface, TouchesAndTheMouseAsOneFingerPressAtThePicturesPoint)
{
    Surface s;
    ASSERT_SURFACE(s);
    // A quick tap.
    s.touch().press(0, redMiddle);
    s.touch().release(0, redMiddle);
    EXPECT_EQ(s.described(), (QStringList{u"touchDown"_qs, u"touchAt(0.25,0.25,0)"_qs, u"touchAt(0.25,0.25,2)"_qs}));

    // Held: the hold timer presses, then the finger drags.
    s.sent.clear();
    s.touch().press(0, redMiddle);
    ASSERT_TRUE(test::waitFor([&] { return s.sent.size() == 2; }));
    EXPECT_FALSE(s.screen->isHoldTimerRunning());
    s.touch().move(0, blueMiddle);
    s.touch().release(0, blueMiddle);
    EXPECT_EQ(s.described(), (QStringList{u"touchDown"_qs, u"touchAt(0.25,0.25,0)"_qs, u"touchAt(0.75,0.25,1)"_qs,
                                          u"touchAt(0.75,0.25,2)"_qs}));

    // The mouse drags the same way.
    s.sent.clear();
    QTest::mousePress(&s.view, Qt::LeftButton, {}, redMiddle);
    QTest::mouseMove(&s.view, blueMiddle);
    QTest::mouseRelease(&s.view, Qt::LeftButton, {}, blueMiddle);
    EXPECT_EQ(s.described(), (QStringList{u"touchDown"_qs, u"touchAt(0.25,0.25,0)"_qs, u"touchAt(0.75,0.25,1)"_qs,
                                          u"touchAt(0.75,0.25,2)"_qs}));

    // While it takes no touches, nothing is sent.
    s.sent.clear();
    s.screen->setAcceptsTouches(false);
    s.touch().press(0, redMiddle);
    s.touch().release(0, redMiddle);
    QTest::mouseClick(&s.view, Qt::LeftButton, {}, redMiddle);
    EXPECT_TRUE(s.sent.empty());
}

TEST(ScreenSurface, PinchingMagnifiesThePictureOnThePhoneOnly)
{
    Surface s;
    ASSERT_SURFACE(s);
    s.layer->present(quadrantPicture(), 0);
    // Spread two fingers around the red quarter's middle.
    s.touch().press(0, redMiddle - QPoint(20, 0)).press(1, redMiddle + QPoint(20, 0));
    s.touch().move(0, redMiddle - QPoint(35, 0)).move(1, redMiddle + QPoint(35, 0));
    s.touch().move(0, redMiddle - QPoint(70, 0)).move(1, redMiddle + QPoint(70, 0));
    s.touch().release(0, redMiddle - QPoint(70, 0)).release(1, redMiddle + QPoint(70, 0));
    EXPECT_TRUE(s.sent.empty());
    EXPECT_DOUBLE_EQ(s.screen->zoom(), 2);

    // Magnified twice about the fingers: the red quarter now covers the top left of the view,
    // where black was above the picture before.
    const QImage grabbed = s.view.grabWindow();
    EXPECT_TRUE(nearColour(grabbed.pixel(redMiddle), ScreenFixture::quadrantRed));
    EXPECT_TRUE(nearColour(grabbed.pixel(20, 250), ScreenFixture::quadrantRed));
}

TEST(ScreenSurfaceEndToEnd, ShowsTheHostsScreenAndSendsATapAtItsPosition)
{
    test::TempHome home;
    const QString secret = u"screen-view-secret-0123456789abcdef"_qs;
    auto host = TestDesktopHost::onFreshLoopback({.secret = secret, .screen = true});
    ASSERT_TRUE(host) << "no free loopback address for the test host";

    Surface s;
    ASSERT_SURFACE(s);
    ScreenClient client;
    s.screen->setLayer(client.layer());
    s.screen->setVideoSize({16, 10});
    std::vector<ScreenClient::State> states;
    client.onState = [&](const ScreenClient::State &state) { states.push_back(state); };
    client.onSize = [&](QSizeF size) { s.screen->setVideoSize(size); };
    // Touches go over the control link, as the connection object sends them.
    auto link = Link::dial(u"lan:screen"_qs, LinkKind::local, host->endpoint(), secret);
    s.screen->send = [&](const RemoteMessage &m) { link->send(m); };

    client.start(host->address().toString(), secret, 2556, 1179);
    ASSERT_TRUE(test::waitFor([&] {
        return !states.empty() && std::holds_alternative<ScreenClient::Showing>(states.back());
    }));
    EXPECT_EQ(s.screen->videoSize(), QSizeF(320, 240));
    const QImage grabbed = s.view.grabWindow();
    EXPECT_TRUE(nearColour(grabbed.pixel(redMiddle), ScreenFixture::quadrantRed));
    EXPECT_TRUE(nearColour(grabbed.pixel(blueMiddle), ScreenFixture::quadrantBlue));
    EXPECT_GT(s.screen->shown().serial, 0u);

    ASSERT_TRUE(test::waitFor([&] { return link->isReady(); }));
    s.touch().press(0, redMiddle);
    s.touch().release(0, redMiddle);
    std::vector<Msg::TouchAt> touched;
    ASSERT_TRUE(test::waitFor([&] {
        touched.clear();
        for (const auto &received : host->received())
            if (const auto *at = std::get_if<Msg::TouchAt>(&received.message))
                touched.push_back(*at);
        return touched.size() == 2;
    }));
    // (97, 349) is 97/390 across and (349 - 275.75)/292.5 down the picture.
    for (const auto &at : touched) {
        EXPECT_NEAR(at.x, 97.0 / 390, 1e-9);
        EXPECT_NEAR(at.y, (349 - 275.75) / 292.5, 1e-9);
    }
    EXPECT_EQ(touched[0].phase, 0);
    EXPECT_EQ(touched[1].phase, 2);
    client.stop();
}
