// The trackpad surface in a real Qt Quick window (offscreen), driven by real Qt touch, mouse, key
// and input-method events.

#include "Kelvor/input/TrackpadUIView.h"
#include "TestSupport.h"
#include "TrackpadFixture.h"
#include "platform/Haptics.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"

#include <QInputMethodEvent>
#include <QPointingDevice>
#include <QQuickView>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// A statically linked QML plugin has to be imported by name, or the linker may leave it out and
// the QML module cannot be found.
Q_IMPORT_QML_PLUGIN(Kelvor_InputPlugin)

using test::collapsed;

namespace {

QPointingDevice *touchScreen()
{
    // Created once and shared by the tests in this program, so a press and its later release come
    // from the same device.
    static QPointingDevice *device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    return device;
}

// The QML trackpad in a window of its own, every output recorded.
class Surface {
public:
    // The callbacks capture this, so a Surface must not be copied or moved after it is built.
    Surface()
    {
        // The haptics recorder is shared by the whole process; without this, a test would also
        // count what earlier ones played.
        Haptics::shared().clear();
        // The root item fills the window, so the window positions used by the tests are also
        // positions on the trackpad.
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(400, 600);
        view.setSource(QUrl(u"qrc:/Kelvor/Input/TrackpadView.qml"_qs));
        pad = qobject_cast<TrackpadUIView *>(view.rootObject());
        // pad is null when the QML failed to load or its root has another type. Returning here
        // leaves exposed false, and ASSERT_SURFACE then reports the failure before a test uses the
        // pointer.
        if (!pad)
            return;
        pad->send = [this](const RemoteMessage &m) { sent.push_back(m); };
        pad->onFirstTouch = [this] { ++firstTouches; };
        pad->stats = [this](int samples) {
            ++statEvents;
            statSamples += samples;
        };
        pad->onText = [this](const QString &text) { texts << text; };
        pad->onDelete = [this] { ++deletes; };
        view.show();
        view.requestActivate();
        // Key events and active focus need an active window, so the tests wait for activation and
        // not just for the window to show.
        exposed = QTest::qWaitForWindowActive(&view);
    }

    QStringList names() const
    {
        QStringList out;
        for (const auto &m : sent)
            out << test::caseOf(m);
        return out;
    }
    QStringList described() const
    {
        QStringList out;
        for (const auto &m : sent)
            out << test::describe(m);
        return out;
    }
    template <typename T> std::vector<T> sentOf() const { return test::messagesOf<T>(sent); }
    // The returned sequence sends its event when it is destroyed, at the end of the statement.
    // Points chained in one statement therefore arrive together: press(0, a).press(1, b) is one
    // event with two fingers.
    QTest::QTouchEventSequence touch() { return QTest::touchEvent(&view, touchScreen()); }
    // A wheel (angle in eighths of a degree) or a touchpad (pixels, with its phase) over the window.
    void wheel(QPoint angle, QPoint pixels = {}, Qt::ScrollPhase phase = Qt::NoScrollPhase)
    {
        const QPointF at(100, 100);
        QWheelEvent event(at, view.mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, phase, false);
        // sendEvent delivers before it returns, so a test can check the result on the next line
        // without running the event loop.
        QCoreApplication::sendEvent(&view, &event);
    }

    QQuickView view;
    TrackpadUIView *pad = nullptr;
    bool exposed = false;
    std::vector<RemoteMessage> sent;
    QStringList texts;
    int deletes = 0;
    int firstTouches = 0;
    int statEvents = 0;
    int statSamples = 0;
};

// A macro and not a function, because a gtest ASSERT returns only from the function it stands in.
// Inside a helper it would leave the helper and let the test go on with a null pad.
#define ASSERT_SURFACE(s)                                                                                \
    ASSERT_NE((s).pad, nullptr) << "TrackpadView.qml did not load";                                     \
    ASSERT_TRUE((s).exposed)

} // namespace

TEST(TrackpadSurface, OneFingerSlideThroughTouchEventsMovesThePointer)
{
    Surface s;
    ASSERT_SURFACE(s);
    QPoint at(100, 300);
    s.touch().press(0, at);
    EXPECT_TRUE(s.pad->fastTouches());
    for (int i = 0; i < 5; ++i) {
        at += QPoint(20, 0);
        s.touch().move(0, at);
        // The glow sticks to the finger.
        ASSERT_EQ(s.pad->glows().glows().size(), 1u);
        EXPECT_EQ(s.pad->glows().glows().front().point, QPointF(at));
    }
    s.touch().release(0, at);

    EXPECT_EQ(collapsed(s.names()), (QStringList{u"touchDown"_qs, u"move…"_qs}));
    const auto moves = s.sentOf<Msg::Move>();
    // Five events give five moves, so the first 20-point step already counts and none is held
    // back.
    ASSERT_EQ(moves.size(), 5u);
    double last = 0;
    for (const auto &m : moves) {
        EXPECT_GT(m.dx, 0);
        EXPECT_EQ(m.dy, 0);
        EXPECT_GE(m.t, last);                     // event times on the media clock, in order
        EXPECT_LE(m.t, MediaClock::now());
        last = m.t;
    }
    EXPECT_EQ(s.firstTouches, 1);
    EXPECT_EQ(s.statEvents, 5);
    EXPECT_EQ(s.statSamples, 5);                  // Qt gives each move as its one sample
    EXPECT_FALSE(s.pad->fastTouches());
    EXPECT_FALSE(s.pad->isHoldTimerRunning());    // travel past the drag limit dropped it
    // The glow outlives the finger while it fades, so it is still listed here, now with its lift
    // time set.
    ASSERT_EQ(s.pad->glows().glows().size(), 1u);
    EXPECT_TRUE(s.pad->glows().glows().front().lifted.has_value());
}

TEST(TrackpadSurface, QuickTapClicksWithImpactAndRipple)
{
    Surface s;
    ASSERT_SURFACE(s);
    s.touch().press(0, QPoint(50, 60));
    s.touch().release(0, QPoint(50, 60));
    // The press sends touchDown at once; the click can be decided only at the lift. Both events go
    // out back to back, so the hold has no time to expire.
    EXPECT_EQ(s.described(), (QStringList{u"touchDown"_qs, u"click(left)"_qs}));
    const auto played = Haptics::shared().played();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played.front(), HapticRequest::impact(HapticRequest::ImpactStyle::rigid, 0.75));
    ASSERT_EQ(s.pad->glows().ripples().size(), 1u);
    EXPECT_EQ(s.pad->glows().ripples().front().point, QPointF(50, 60));
}

TEST(TrackpadSurface, TwoFingersScroll)
{
    Surface s;
    ASSERT_SURFACE(s);
    QPoint a(100, 200), b(200, 200);
    s.touch().press(0, a).press(1, b);
    for (int i = 0; i < 4; ++i) {
        a += QPoint(0, 10);
        b += QPoint(0, 10);
        // Both fingers move in one event, so each event shifts the pair by the full 10 points.
        // Separate events would move one finger at a time and change the scroll amounts.
        s.touch().move(0, a).move(1, b);
    }
    s.touch().release(0, a).release(1, b);
    EXPECT_EQ(collapsed(s.names()),
              (QStringList{u"touchDown"_qs, u"scrollBegan"_qs, u"scroll…"_qs, u"scrollEnded"_qs}));
    // The "scroll…" checked above stands for at least two scrolls, so this loop cannot pass by
    // being empty.
    for (const auto &m : s.sentOf<Msg::Scroll>()) {
        EXPECT_EQ(m.dx, 0);
        EXPECT_DOUBLE_EQ(m.dy, 10 * 1.8);          // fingers down, content down; gain 1.8 at speed 1
    }
}

TEST(TrackpadSurface, WheelAndTouchpadScrollAsTwoFingers)
{
    struct Case {
        const char *name;
        std::function<void(Surface &)> run;
        QStringList expected;
    };
    // An angle of 120 is one notch: 20 points times 1.8 gives 36. An angle of -30 is a quarter
    // notch, so 5 points and -9 after the gain. For the touchpad, -10 pixels times 1.8 gives -18.
    const Case cases[] = {
        {"three wheel notches; the quiet time ends the scroll",
         [](Surface &s) {
             for (int i = 0; i < 3; ++i)
                 s.wheel({0, 120});
             // A plain wheel reports no end of its own, so a running timer is what will close this
             // scroll.
             EXPECT_TRUE(s.pad->isWheelTimerRunning());
         },
         // a notch is 20 points of finger travel, at the scroll gain of 1.8
         {u"scrollBegan"_qs, u"scroll(0,36)…"_qs, u"scrollEnded(0,0)"_qs}},
        {"a high-resolution wheel's part of a notch, sideways and back",
         [](Surface &s) { s.wheel({-30, 0}); },
         {u"scrollBegan"_qs, u"scroll(-9,0)"_qs, u"scrollEnded(0,0)"_qs}},
        {"a touchpad's pixels and phases",
         [](Surface &s) {
             s.wheel({}, {}, Qt::ScrollBegin);
             s.wheel({0, -24}, {0, -10}, Qt::ScrollUpdate);   // pixels win over the angle
             s.wheel({0, -24}, {0, -10}, Qt::ScrollUpdate);
             s.wheel({}, {}, Qt::ScrollEnd);
             // The touchpad announced its end, so no quiet time is left to wait for.
             EXPECT_FALSE(s.pad->isWheelTimerRunning());
         },
         {u"scrollBegan"_qs, u"scroll(0,-18)…"_qs, u"scrollEnded"_qs}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Surface s;
        ASSERT_SURFACE(s);
        c.run(s);
        // Runs the event loop so that the wheel timer can fire. For the touchpad the end has
        // already been sent and the wait finishes at once.
        ASSERT_TRUE(test::waitFor([&] { return !s.sentOf<Msg::ScrollEnded>().empty(); }));
        QStringList got = collapsed(s.described());
        // The end velocity depends on how fast the test ran, so the last entry is cut to its case
        // name before the comparison. The wait above guarantees that there is a last entry.
        if (c.expected.last() == u"scrollEnded"_qs)   // a glide measured on the real clock: only its name
            got.last() = test::caseOf(s.sent.back());
        EXPECT_EQ(got, c.expected);
        EXPECT_FALSE(s.pad->engine().isWheelScrolling());
    }
}

TEST(TrackpadSurface, NotTakingTouchesEndsTheWheelScroll)
{
    Surface s;
    ASSERT_SURFACE(s);
    s.wheel({0, 120});
    s.pad->setAcceptsTouches(false);
    // Checked without waiting: the end must come from the setter itself and not from the timer.
    // "scroll" without "…" means exactly one was sent.
    EXPECT_EQ(collapsed(s.names()), (QStringList{u"scrollBegan"_qs, u"scroll"_qs, u"scrollEnded"_qs}));
    EXPECT_FALSE(s.pad->isWheelTimerRunning());
}

TEST(TrackpadSurface, MouseIsOneFinger)
{
    struct Case {
        const char *name;
        std::function<void(QQuickView &)> run;
        QStringList expected;
    };
    const Case cases[] = {
        {"click",
         [](QQuickView &v) { QTest::mouseClick(&v, Qt::LeftButton, {}, QPoint(80, 80)); },
         {u"touchDown"_qs, u"click"_qs}},
        {"drag with the button held",
         [](QQuickView &v) {
             QTest::mousePress(&v, Qt::LeftButton, {}, QPoint(80, 80));
             // Four moves, at 100, 120, 140 and 160. The pointer has travelled by the time the
             // button is released, so no click follows.
             for (int x = 100; x <= 160; x += 20)
                 QTest::mouseMove(&v, QPoint(x, 80));
             QTest::mouseRelease(&v, Qt::LeftButton, {}, QPoint(160, 80));
         },
         {u"touchDown"_qs, u"move…"_qs}},
        {"the right button is not a finger",
         [](QQuickView &v) { QTest::mouseClick(&v, Qt::RightButton, {}, QPoint(80, 80)); },
         {}},
        {"moving without a button moves nothing",
         [](QQuickView &v) {
             QTest::mouseMove(&v, QPoint(90, 90));
             QTest::mouseMove(&v, QPoint(120, 90));
         },
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Surface s;
        ASSERT_SURFACE(s);
        c.run(s.view);
        EXPECT_EQ(collapsed(s.names()), c.expected);
        // A finger left down here would turn the next touch into a two-finger gesture.
        EXPECT_EQ(s.pad->engine().fingersDown(), 0);
    }
}

TEST(TrackpadSurface, HoldTimerFiresThroughTheEventLoop)
{
    Surface s;
    ASSERT_SURFACE(s);
    s.touch().press(0, QPoint(100, 100));
    EXPECT_TRUE(s.pad->isHoldTimerRunning());
    // Uses the real clock: the wait keeps the event loop running until the hold timer sends the
    // second message.
    ASSERT_TRUE(test::waitFor([&] { return s.sent.size() >= 2; }));
    EXPECT_EQ(s.described(), (QStringList{u"touchDown"_qs, u"button(left,down)"_qs}));
    EXPECT_EQ(s.pad->engine().mode().kind, TrackpadEngine::ModeKind::drag);
    EXPECT_EQ(Haptics::shared().played(), std::vector<HapticRequest>{HapticRequest::impact(HapticRequest::ImpactStyle::medium)});
    // The finger's glow took the drag look; a second finger landing now gets the normal one.
    s.touch().stationary(0).press(1, QPoint(200, 100));
    const auto &glows = s.pad->glows().glows();
    // Glows are listed in the order they were added, so index 0 is the finger that was held and
    // index 1 the one that just landed.
    ASSERT_EQ(glows.size(), 2u);
    EXPECT_EQ(glows[0].look, TrackpadGlows::Look::drag);
    EXPECT_EQ(glows[1].look, TrackpadGlows::Look::normal);
    s.touch().release(0, QPoint(100, 100)).release(1, QPoint(200, 100));
    // The hold pressed the left button, so the gesture has to end by releasing it; otherwise the
    // receiver would be left with a button held down.
    EXPECT_EQ(s.described().last(), u"button(left,up)"_qs);
}

// The surface on a manual clock and main queue: the hold's expiry runs when the test says.
struct SteppedSurface {
    // Members are built in this order, so the manual clock and queue are in place before the
    // surface starts using time, and they are destroyed after it. Keep the surface last.
    MediaClock::Manual clock{50};
    MainQueue::Manual queue;
    Surface s;
};

TEST(TrackpadSurface, LiftBeforeTheHoldStopsItsTimer)
{
    SteppedSurface stepped;
    // The names refer to the members of stepped and are not copies, so advancing clock moves the
    // time the surface reads.
    auto &[clock, queue, s] = stepped;
    ASSERT_SURFACE(s);
    s.touch().press(0, QPoint(100, 100));
    EXPECT_EQ(queue.pending(), 1) << "the hold is due";
    s.touch().release(0, QPoint(100, 100));
    EXPECT_FALSE(s.pad->isHoldTimerRunning());
    // The lift must take the entry off the queue, not just mark the timer as stopped.
    EXPECT_EQ(queue.pending(), 0);
    // Going past the old deadline proves the point: an expiry that survived would add a button
    // press after the click.
    clock.advance(TrackpadEngine::holdDelay);
    queue.runDue();
    EXPECT_EQ(s.names(), (QStringList{u"touchDown"_qs, u"click"_qs}));
}

TEST(TrackpadSurface, TheHoldExpiresOnTheMainQueueAtItsDeadline)
{
    SteppedSurface stepped;
    auto &[clock, queue, s] = stepped;
    ASSERT_SURFACE(s);
    s.touch().press(0, QPoint(100, 100));
    // One millisecond short of the deadline nothing may fire; at exactly the deadline, below, it
    // must. Setting the clock runs nothing by itself, so each change is followed by runDue.
    clock.set(50 + TrackpadEngine::holdDelay - 0.001);
    queue.runDue();
    EXPECT_EQ(s.names(), QStringList{u"touchDown"_qs});
    clock.set(50 + TrackpadEngine::holdDelay);
    queue.runDue();
    EXPECT_EQ(s.described(), (QStringList{u"touchDown"_qs, u"button(left,down)"_qs}));
    EXPECT_FALSE(s.pad->isHoldTimerRunning());
    // The touch device is shared between tests, so the finger is lifted before this window goes
    // away.
    s.touch().release(0, QPoint(100, 100));
}

TEST(TrackpadSurface, LostGrabCancelsTheGestureWithoutAClick)
{
    Surface s;
    ASSERT_SURFACE(s);
    s.touch().press(0, QPoint(100, 100));
    // Qt takes the touch points away from the item, as when another item grabs them. The release
    // that follows must not be read as a quick tap, so touchDown stays the only message.
    s.pad->ungrabTouchPoints();
    EXPECT_EQ(s.pad->engine().fingersDown(), 0);
    s.touch().release(0, QPoint(100, 100));
    EXPECT_EQ(s.names(), QStringList{u"touchDown"_qs});
}

TEST(TrackpadSurface, KeyboardTextBackspaceAndReturn)
{
    Surface s;
    ASSERT_SURFACE(s);
    s.pad->setKeyboardOn(true);
    ASSERT_TRUE(s.pad->hasActiveFocus());
    EXPECT_TRUE(s.pad->wantsKeyboard());

    QTest::keyClick(&s.view, 'a');
    QTest::keyClick(&s.view, 'B', Qt::ShiftModifier);
    QTest::keyClick(&s.view, Qt::Key_Return);
    QTest::keyClick(&s.view, Qt::Key_Enter);
    QTest::keyClick(&s.view, Qt::Key_Backspace);   // nothing typed here, still delivered
    QTest::keyClick(&s.view, 'c', Qt::ControlModifier);   // a shortcut, not text
    QInputMethodEvent composed;
    composed.setCommitString(u"ță"_qs);
    // Sent straight to the item, as an input method would deliver it. Both characters arrive as
    // one text, not one call per letter.
    QCoreApplication::sendEvent(s.pad, &composed);

    // Return and Enter both give a newline. Backspace and the Control shortcut add no text.
    EXPECT_EQ(s.texts, (QStringList{u"a"_qs, u"B"_qs, u"\n"_qs, u"\n"_qs, u"ță"_qs}));
    EXPECT_EQ(s.deletes, 1);
    // Typing goes out through onText and onDelete and sends no remote message.
    EXPECT_EQ(s.sent.size(), 0u);

    s.pad->setKeyboardOn(false);
    EXPECT_FALSE(s.pad->hasActiveFocus());
    QTest::keyClick(&s.view, 'x');
    // Still the five texts from before: the x typed with the keyboard off was not delivered.
    EXPECT_EQ(s.texts.size(), 5);
}

TEST(TrackpadSurface, InputMethodSeesTheTraits)
{
    Surface s;
    ASSERT_SURFACE(s);
    // The query returns a QVariant, and the hints travel in it as a plain integer that has to be
    // turned back into flags.
    const auto hints = Qt::InputMethodHints(s.pad->inputMethodQuery(Qt::ImHints).toInt());
    EXPECT_TRUE(hints.testFlag(Qt::ImhNoAutoUppercase));
    EXPECT_TRUE(hints.testFlag(Qt::ImhNoPredictiveText));
    EXPECT_TRUE(s.pad->inputMethodQuery(Qt::ImEnabled).toBool());
    EXPECT_EQ(s.pad->traits.keyboardAppearance, TextInputTraits::KeyboardAppearance::dark);
}

TEST(TrackpadSurface, AnUpdateBringsTheKeyboardBackWhenFocusWentElsewhere)
{
    Surface s;
    ASSERT_SURFACE(s);
    // Declared after the surface so that it is destroyed first and detaches from its parent. In
    // the other order the window would try to delete an object that lives on the stack.
    QQuickItem other(s.view.contentItem());
    s.pad->setKeyboardOn(true);
    ASSERT_TRUE(s.pad->hasActiveFocus());
    other.forceActiveFocus();
    ASSERT_FALSE(s.pad->hasActiveFocus());

    // An update that changes only a setting re-applies the keyboard rule.
    s.pad->setPointerSpeed(1.5);
    EXPECT_TRUE(s.pad->hasActiveFocus());
    EXPECT_EQ(s.pad->options().pointerSpeed, 1.5);

    // And the other way round: off stays off even when something hands the focus back.
    s.pad->setKeyboardOn(false);
    s.pad->forceActiveFocus();
    // The options are the current ones, so nothing changes except that the keyboard rule is
    // applied again and drops the focus.
    s.pad->bridgeUpdate(s.pad->options(), false);
    EXPECT_FALSE(s.pad->hasActiveFocus());
}

TEST(TrackpadSurface, ShowTouchesAndReduceMotionChangeOnlyTheLook)
{
    struct Case {
        const char *name;
        bool showTouches, reduceMotion;
        size_t glows, ripples;
    };
    const Case cases[] = {
        {"glows and ripple", true, false, 1, 1},
        {"nothing shown", false, false, 0, 0},
        {"reduce motion keeps the glow, drops the ripple", true, true, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Surface s;
        ASSERT_SURFACE(s);
        s.pad->setShowTouches(c.showTouches);
        s.pad->setReduceMotion(c.reduceMotion);
        s.touch().press(0, QPoint(50, 50));
        s.touch().release(0, QPoint(50, 50));
        EXPECT_EQ(s.names(), (QStringList{u"touchDown"_qs, u"click"_qs}));
        // One impact per row, because each new Surface clears the shared recorder. Hiding the
        // visuals must not silence the haptics.
        EXPECT_EQ(Haptics::shared().playedCount(), 1u);
        // Read right after the lift, while the glow is still fading and so still listed.
        EXPECT_EQ(s.pad->glows().glows().size(), c.glows);
        EXPECT_EQ(s.pad->glows().ripples().size(), c.ripples);
    }
}

TEST(TrackpadSurface, DrawsGlowsUnderTheFingers)
{
    Surface s;
    ASSERT_SURFACE(s);
    s.pad->setTintColor(QColor(0, 0, 255));
    s.touch().press(0, QPoint(200, 300));
    // The glow fades in over a quarter second; wait until it is there, then look under the finger.
    ASSERT_TRUE(test::waitFor([&] {
        // Each attempt grabs a new frame, so the fade is sampled as it goes on. Pixel (10, 10) is
        // far from the finger and serves as the plain background; blue over white lowers red, and
        // 40 of 255 is the margin.
        const QImage frame = s.view.grabWindow();
        return frame.pixelColor(200, 300).red() + 40 < frame.pixelColor(10, 10).red();   // blue over white
    }));
    s.touch().release(0, QPoint(200, 300));
    // Gone a moment after the lift.
    EXPECT_TRUE(test::waitFor([&] {
        // Equal pixels alone could come from a glow too faint to see, so both lists must be empty
        // as well.
        const QImage frame = s.view.grabWindow();
        return frame.pixelColor(200, 300) == frame.pixelColor(10, 10) && s.pad->glows().glows().empty() &&
               s.pad->glows().ripples().empty();
    }));
}

TEST(TrackpadSurface, NotTakingTouchesLetsThemThroughAndKeepsTheKeyboard)
{
    Surface s;
    ASSERT_SURFACE(s);
    // An item beneath the trackpad, as the connecting view lies beneath it on the main screen.
    struct Beneath : QQuickItem {
        // A Qt Quick item gets no touch events until it asks for them; wheel events need no such
        // call.
        Beneath() { setAcceptTouchEvents(true); }
        void touchEvent(QTouchEvent *event) override
        {
            event->accept();
            ++touches;
        }
        void wheelEvent(QWheelEvent *event) override
        {
            event->accept();
            ++wheels;
        }
        int touches = 0;
        int wheels = 0;
    };
    // Comes after the surface so that it is destroyed, and leaves the window, before the view
    // does.
    Beneath beneath;
    beneath.setParentItem(s.view.contentItem());
    beneath.setSize(s.pad->size());
    // Lower in the stacking order, so it sees only what the trackpad lets through.
    beneath.setZ(s.pad->z() - 1);
    s.pad->setKeyboardOn(true);
    ASSERT_TRUE(s.pad->hasActiveFocus());

    // A finger already down when the trackpad stops taking touches: its gesture is cancelled.
    s.touch().press(0, QPoint(100, 100));
    s.pad->setAcceptsTouches(false);
    // The gesture is cancelled by the setter, so the release on the next line cannot become a
    // click.
    EXPECT_EQ(s.pad->engine().fingersDown(), 0);
    s.touch().release(0, QPoint(100, 100));

    s.touch().press(1, QPoint(120, 120));
    s.touch().release(1, QPoint(120, 120));
    QTest::mouseClick(&s.view, Qt::LeftButton, {}, QPoint(80, 80));
    s.wheel({0, 120});
    EXPECT_EQ(s.names(), QStringList{u"touchDown"_qs});   // only the finger that landed before
    // The press and the release of finger 1 make two; the check is a lower bound.
    EXPECT_GE(beneath.touches, 2);
    EXPECT_EQ(beneath.wheels, 1);
    EXPECT_TRUE(s.pad->hasActiveFocus());   // the keyboard stays with the trackpad

    s.pad->setAcceptsTouches(true);
    s.touch().press(2, QPoint(50, 60));
    s.touch().release(2, QPoint(50, 60));
    // The first touchDown belongs to the cancelled finger. The other two entries are a complete
    // tap, so nothing of the cancelled gesture carried over.
    EXPECT_EQ(s.names(), (QStringList{u"touchDown"_qs, u"touchDown"_qs, u"click"_qs}));
}
