// The touchable screen's gestures on a manual clock. The view is 390 x 844 points showing a
// 1920 x 1080 stream, which fits to 390 x 219.375 points from y 312.3125: (195, 422) is the middle
// of the picture.

#include "Kelvor/input/ScreenGestures.h"
#include "TrackpadFixture.h"
#include "platform/MediaClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>

using test::collapsed;
using test::Finger;

namespace {

// The screen's engine with every output recorded and fingers placed by id.
class Glass {
public:
    // The view and stream sizes go in first because touch positions are normalised against the
    // fitted picture. The callbacks capture this, so a Glass has to stay where it was built: the
    // tests make it a local and pass it by reference.
    Glass()
    {
        engine.setViewSize({390, 844});
        engine.setVideoSize({1920, 1080});
        engine.send = [this](const RemoteMessage &m) { sent.push_back(m); };
        engine.haptic = [this](const HapticRequest &h) { haptics.push_back(h); };
        engine.prepareHaptic = [this](HapticRequest::ImpactStyle s) { prepared.push_back(s); };
        engine.holdTimerChanged = [this](std::optional<double> d) { holdTimer.push_back(d); };
        engine.layoutRequested = [this] { ++layouts; };
    }

    void down(std::initializer_list<Finger> fingers) { engine.touchesBegan(touches(fingers), now()); }
    void move(std::initializer_list<Finger> fingers) { engine.touchesMoved(touches(fingers), now()); }
    // Takes ids only, since lifted() supplies the place where each finger was last put. The same
    // goes for cancel(), so a script can't lift a finger somewhere it was not moved to first.
    void up(std::initializer_list<std::int64_t> ids) { engine.touchesEnded(lifted(ids), now()); }
    void cancel(std::initializer_list<std::int64_t> ids) { engine.touchesCancelled(lifted(ids), now()); }
    // Moves the two fingers by the same offset.
    void slide(QPointF by)
    {
        std::vector<Touch> list;
        for (auto &[id, at] : m_where) {
            at += by;
            list.push_back(touch(id, at));
        }
        engine.touchesMoved(list, now());
    }
    // Advances the clock and then polls, which is how a hold comes due without any touch event.
    // Advancing the clock alone leaves a pending hold unfired until something else reaches the
    // engine.
    void later(double seconds)
    {
        clock.advance(seconds);
        engine.poll(now());
    }
    double now() const { return clock.value(); }

    QStringList described() const { return test::describe(sent); }
    template <typename T> std::vector<T> sentOf() const { return test::messagesOf<T>(sent); }

    MediaClock::Manual clock{1000};
    ScreenGestures engine;
    std::vector<RemoteMessage> sent;
    std::vector<HapticRequest> haptics;
    std::vector<HapticRequest::ImpactStyle> prepared;
    // One entry per change of the hold timer: a value is the clock time at which it is due,
    // nullopt means the timer is stopped.
    std::vector<std::optional<double>> holdTimer;
    int layouts = 0;

private:
    Touch touch(std::int64_t id, QPointF at) const
    {
        Touch t;
        t.id = id;
        t.location = at;
        t.timestamp = now();
        return t;
    }
    // Turns the fingers into touches stamped with the current clock time and remembers each
    // position, for later slides and for the lift.
    std::vector<Touch> touches(std::initializer_list<Finger> fingers)
    {
        std::vector<Touch> out;
        for (const Finger &f : fingers) {
            m_where[f.id] = f.at;
            out.push_back(touch(f.id, f.at));
        }
        return out;
    }
    // Reads the last position before erasing the finger. Without the erase, a later slide() would
    // go on moving a finger that has already left the screen.
    std::vector<Touch> lifted(std::initializer_list<std::int64_t> ids)
    {
        std::vector<Touch> out;
        for (auto id : ids) {
            out.push_back(touch(id, m_where[id]));
            m_where.erase(id);
        }
        return out;
    }

    // Where each finger now on the glass was last put, keyed by id. It belongs to the test side
    // and is separate from the engine's own tracking.
    std::map<std::int64_t, QPointF> m_where;
};

// One table row: what the fingers do and the described messages that must come out, in order.
struct Script {
    const char *name;
    std::function<void(Glass &)> run;
    QStringList expected;
};

// Runs every script on a new Glass, so no zoom, clock time or message carries over. Besides the
// messages it demands that the engine is at rest afterwards: no finger down, no two-finger mode,
// no press and no pending hold. A script must therefore lift or cancel every finger it puts down.
void runTable(std::initializer_list<Script> cases)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Glass g;
        c.run(g);
        EXPECT_EQ(collapsed(g.described()), c.expected);
        EXPECT_EQ(g.engine.fingersDown(), 0);
        EXPECT_FALSE(g.engine.twoMode());
        EXPECT_FALSE(g.engine.isPressed());
        EXPECT_FALSE(g.engine.holdDeadline());
    }
}

const QPointF middle(195, 422);

} // namespace

TEST(ScreenGestures, FitsThePictureIntoTheView)
{
    struct Case {
        const char *name;
        QSizeF view, video;
        QRectF fitted;
    };
    const Case cases[] = {
        {"a wide stream in a tall view", {390, 844}, {1920, 1080}, {0, 312.3125, 390, 219.375}},
        {"a tall stream in a wide view", {800, 400}, {1080, 1920}, {287.5, 0, 225, 400}},
        {"the same proportions fill it", {320, 240}, {1280, 960}, {0, 0, 320, 240}},
        {"no stream size yet: the whole view", {390, 844}, {0, 0}, {0, 0, 390, 844}},
        {"no view width: the whole view", {0, 844}, {1920, 1080}, {0, 0, 0, 844}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The smaller of the two scales wins and the rest is split evenly. For 1920 x 1080 in 390
        // x 844: 390 / 1920 * 1080 = 219.375 high, and (844 - 219.375) / 2 = 312.3125 from the
        // top. In the wide view the height limits: 400 / 1920 * 1080 = 225 wide, and (800 - 225) /
        // 2 = 287.5 from the left. A size of zero gives no proportions to fit, so the whole view
        // is expected.
        EXPECT_EQ(ScreenGestures::fittedRect(c.view, c.video), c.fitted);
    }
}

TEST(ScreenGestures, NormalisesTouchesWithinTwoPercentOfThePicture)
{
    struct Case {
        const char *name;
        QPointF point;
        std::optional<QPointF> expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The margin is 2 % of the picture's own size on each axis: 7.8 points sideways but only
    // 4.3875 up and down. A point inside the margin is clamped to the edge, so a result stays
    // within 0 to 1; a point beyond it yields no position at all.
    const Case cases[] = {
        {"the middle", middle, QPointF(0.5, 0.5)},
        {"top left corner", {0, 312.3125}, QPointF(0, 0)},
        {"2.3 points above the picture snaps to its edge", {195, 310}, QPointF(0.5, 0)},
        {"12.3 points above is ignored", {195, 300}, std::nullopt},
        {"just inside the margin below", {195, 312.3125 + 219.375 * 1.0199}, QPointF(0.5, 1)},
        {"just outside the margin below", {195, 312.3125 + 219.375 * 1.0201}, std::nullopt},
        {"7 points left of the view's edge is 1.8 %", {-7, 422}, QPointF(0, 0.5)},
        {"8 points left is 2.1 %", {-8, 422}, std::nullopt},
        {"not a number", {nan, 422}, std::nullopt},
    };
    Glass g;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(g.engine.normalise(c.point), c.expected);
    }
    g.engine.setViewSize({0, 0});
    EXPECT_EQ(g.engine.normalise(middle), std::nullopt) << "no picture, no position";
}

TEST(ScreenGestures, OneFingerPressesDragsAndTaps)
{
    runTable({
        {"held for the hold time, moved, lifted",
         [](Glass &g) {
             // The press needs no movement: the poll at 0.15 s sends phase 0 at the landing point.
             // Each 39 points sideways is then a tenth of the 390-point picture, hence 0.6 and 0.7
             // with phase 1, and the lift repeats the last position with phase 2.
             g.down({{1, middle}});
             g.later(0.15);
             g.move({{1, {234, 422}}});
             g.move({{1, {273, 422}}});
             g.up({1});
         },
         {"touchDown", "touchAt(0.5,0.5,0)", "touchAt(0.6,0.5,1)", "touchAt(0.7,0.5,1)", "touchAt(0.7,0.5,2)"}},
        {"lifted after 0.1 s without moving: a whole tap",
         [](Glass &g) {
             // The lift comes before the hold is due, so press and release are both sent at that
             // moment. Nothing but the touchDown goes out earlier.
             g.down({{1, middle}});
             g.later(0.1);
             g.up({1});
         },
         {"touchDown", "touchAt(0.5,0.5,0)", "touchAt(0.5,0.5,2)"}},
        {"7 points within 0.1 s press at once, at the landing point",
         [](Glass &g) {
             g.down({{1, middle}});
             g.later(0.05);
             // Seven points decide the press before the hold does. Phase 0 still carries the
             // landing point 0.5, and the move follows as phase 1 at 0.5 + 7 / 390, which is
             // described as 0.52.
             g.move({{1, {202, 422}}});
             g.up({1});
         },
         {"touchDown", "touchAt(0.5,0.5,0)", "touchAt(0.52,0.5,1)", "touchAt(0.52,0.5,2)"}},
        {"6 points are not enough; the hold then presses at the landing point",
         [](Glass &g) {
             g.down({{1, middle}});
             g.later(0.05);
             // One point less leaves the press pending. The hold comes due at 0.05 + 0.1 = 0.15 s
             // and presses at 0.5, not at the finger's present place; only the release shows the 6
             // points, 0.5 + 6 / 390, again described as 0.52.
             g.move({{1, {201, 422}}});
             g.later(0.1);
             g.up({1});
         },
         {"touchDown", "touchAt(0.5,0.5,0)", "touchAt(0.52,0.5,2)"}},
        {"above the picture only the touchDown goes",
         [](Glass &g) {
             // 300 lies 12.3 points above the picture, so there is no position to press at. The
             // touchDown carries none and goes out regardless.
             g.down({{1, {195, 300}}});
             g.later(0.15);
             g.up({1});
         },
         {"touchDown"}},
        {"cancelled before the hold",
         [](Glass &g) {
             // Unlike a lift at the same moment, a cancel must not be completed into a tap.
             g.down({{1, middle}});
             g.later(0.05);
             g.cancel({1});
         },
         {"touchDown"}},
        {"cancelled while pressed still ends the press",
         [](Glass &g) {
             // Once phase 0 is out, the host has to get phase 2 however the touch ends, or its
             // press would stay down.
             g.down({{1, middle}});
             g.later(0.15);
             g.cancel({1});
         },
         {"touchDown", "touchAt(0.5,0.5,0)", "touchAt(0.5,0.5,2)"}},
        {"a second finger ends the press; lifted at once they tap for a right click",
         [](Glass &g) {
             g.down({{1, middle}});
             g.later(0.15);
             // The release of the first finger must come before anything of the two-finger
             // gesture. The tap lands at the centre of both fingers, (195 + 273) / 2 = 234, which
             // is 0.6 of the width.
             g.down({{2, {273, 422}}});
             g.later(0.1);
             g.up({1, 2});
         },
         {"touchDown", "touchAt(0.5,0.5,0)", "touchAt(0.5,0.5,2)", "touchAt(0.6,0.5,3)", "click(right)"}},
        {"the finger left from two moves nothing; the next one starts afresh",
         [](Glass &g) {
             // Two fingers landing together send no touchDown, and 0.4 s is too long for their
             // tap. The one that remains is not turned into a one-finger press, even after moving
             // far and waiting past the hold time, so all the expected messages belong to finger
             // 3.
             g.down({{1, {156, 422}}, {2, {234, 422}}});
             g.later(0.4);
             g.up({2});
             g.move({{1, {100, 500}}});
             g.later(0.2);
             g.up({1});
             g.down({{3, middle}});
             g.later(0.1);
             g.up({3});
         },
         {"touchDown", "touchAt(0.5,0.5,0)", "touchAt(0.5,0.5,2)"}},
    });
}

TEST(ScreenGestures, TwoFingersScrollOrTapForARightClick)
{
    const auto two = [](Glass &g) { g.down({{1, {156, 422}}, {2, {234, 422}}}); };   // 78 apart around the middle
    runTable({
        {"a quick tap",
         [&](Glass &g) {
             two(g);
             g.later(0.1);
             g.up({1, 2});
         },
         {"touchAt(0.5,0.5,3)", "click(right)"}},
        {"0.35 s is too long for a tap",
         [&](Glass &g) {
             two(g);
             g.later(0.35);
             g.up({1, 2});
         },
         {}},
        {"a spread of 9 points is still a tap",
         [&](Glass &g) {
             two(g);
             // 238.5 - 151.5 = 87 points apart against 78 at landing, with the centre unmoved. The
             // next case has 88, and that one point more rules out the tap.
             g.move({{1, {151.5, 422}}, {2, {238.5, 422}}});
             g.up({1, 2});
         },
         {"touchAt(0.5,0.5,3)", "click(right)"}},
        {"a spread of 10 points is none",
         [&](Glass &g) {
             two(g);
             g.move({{1, {151, 422}}, {2, {239, 422}}});
             g.up({1, 2});
         },
         {}},
        {"a cancelled tap sends nothing",
         [&](Glass &g) {
             two(g);
             g.cancel({1, 2});
         },
         {}},
        {"moving together 9 points starts a scroll, which acts from the next step",
         [&](Glass &g) {
             two(g);
             // This step only decides the gesture: it sends the pointer position and scrollBegan,
             // and its 9 points are not scrolled. The next 5 points become 9 and the 3 become 5.4,
             // a gain of 1.8. At the lift only the last step counts for speed, because the first
             // merely starts the measurement; with no time between them the divisor is 1/60 s, so
             // 5.4 * 60 = 324.
             g.slide({0, 9});
             g.slide({0, 5});
             g.slide({3, 0});
             g.up({1, 2});
         },
         {"touchAt(0.5,0.5,3)", "scrollBegan", "scroll(0,9)", "scroll(5.4,0)", "scrollEnded(324,0)"}},
        {"moving together 8 points decides nothing yet",
         [&](Glass &g) {
             two(g);
             // Eight points fall one short of a scroll, and the 0.4 s that follow rule out a tap,
             // so the lift has nothing to report.
             g.slide({0, 8});
             g.later(0.4);
             g.up({1, 2});
         },
         {}},
        {"spreading 25 while moving 21 scrolls rather than zooms",
         [&](Glass &g) {
             two(g);
             // The fingers end 103 apart, 25 more than the 78 they began with, while the centre
             // goes from 422 to 443. Both thresholds are passed in the same step, and the scroll
             // must win here.
             g.move({{1, {143.5, 443}}, {2, {246.5, 443}}});
             g.up({1, 2});
         },
         {"touchAt(0.5,0.5,3)", "scrollBegan", "scrollEnded(0,0)"}},
        {"spreading 25 while moving 10 zooms, which sends nothing",
         [&](Glass &g) {
             two(g);
             // The same spread of 25, but the centre moves only 10 points, so this is a zoom.
             // Zooming changes the local picture and gives the host nothing to do.
             g.move({{1, {143.5, 432}}, {2, {246.5, 432}}});
             g.move({{1, {130, 432}}, {2, {260, 432}}});
             g.up({1, 2});
         },
         {}},
        {"three fingers move nothing; back to two, the gesture goes on",
         [&](Glass &g) {
             two(g);
             g.down({{3, {300, 500}}});
             // The 30 points made with three fingers down must not decide anything. Back at two,
             // 452 to 461 starts the scroll and 461 to 466 is its first step, 5 * 1.8 = 9. Had the
             // scroll begun earlier, the step to 461 would have sent 16.2 as well.
             g.move({{1, {156, 452}}, {2, {234, 452}}, {3, {300, 530}}});
             g.up({3});
             g.move({{1, {156, 461}}, {2, {234, 461}}});
             g.move({{1, {156, 466}}, {2, {234, 466}}});
             g.up({1, 2});
         },
         {"touchAt(0.5,0.5,3)", "scrollBegan", "scroll(0,9)", "scrollEnded(0,0)"}},
    });
}

TEST(ScreenGestures, ScrollSpeedAndDirection)
{
    struct Case {
        const char *name;
        double speed;
        bool natural;
        double dy;
    };
    const Case cases[] = {
        {"natural at speed 1", 1, true, 9},
        {"natural at speed 2", 2, true, 18},
        {"reversed at speed 1", 1, false, -9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Glass g;
        g.engine.scrollSpeed = c.speed;
        g.engine.naturalScroll = c.natural;
        g.down({{1, {156, 422}}, {2, {234, 422}}});
        // The first slide only starts the scroll, so exactly one Scroll message is left to check:
        // 5 points * 1.8 * speed, negated when natural scrolling is off.
        g.slide({0, 9});
        g.slide({0, 5});
        const auto scrolls = g.sentOf<Msg::Scroll>();
        ASSERT_EQ(scrolls.size(), 1u);
        EXPECT_DOUBLE_EQ(scrolls[0].dy, c.dy);
    }
}

TEST(ScreenGestures, LiftedScrollingFingersCarryTheRecentSpeed)
{
    struct Case {
        const char *name;
        std::vector<double> stepGaps;   // seconds before each scroll step of 5 points (9 sent)
        double restBeforeLift;
        double vy;
    };
    // The speed is the distance after the oldest step still counted, divided by the time since
    // that step, but by no less than 1/60 s. Three steps give 18 / (2/60) = 540. With gaps of 0.04
    // s the lift is at 0.16, so the step at 0.04 is too old; those at 0.08, 0.12 and 0.16 leave 18
    // / 0.08 = 225.
    const Case cases[] = {
        {"three steps 1/60 s apart, lifted at once: two steps over 2/60 s", {1.0 / 60, 1.0 / 60, 1.0 / 60}, 0, 540},
        {"lifted 0.05 s after the last move still counts", {1.0 / 60, 1.0 / 60, 1.0 / 60}, 0.05, 540},
        {"lifted 0.1 s after the last move: no speed", {1.0 / 60, 1.0 / 60, 1.0 / 60}, 0.1, 0},
        {"a single step: no speed", {1.0 / 60}, 0, 0},
        {"steps closer than 1/60 s count over 1/60 s", {0.001, 0.001}, 0, 540},
        {"steps older than 0.1 s drop out", {0.04, 0.04, 0.04, 0.04}, 0, 18 / 0.08},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Glass g;
        g.down({{1, {156, 422}}, {2, {234, 422}}});
        // Starts the scroll without being a scroll step, so only the steps in stepGaps can add to
        // the speed.
        g.slide({0, 9});
        for (double gap : c.stepGaps) {
            g.later(gap);
            g.slide({0, 5});
        }
        g.later(c.restBeforeLift);
        g.up({1, 2});
        const auto ended = g.sentOf<Msg::ScrollEnded>();
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].vx, 0);
        EXPECT_NEAR(ended[0].vy, c.vy, 1e-6);
    }
}

TEST(ScreenGestures, PinchZoomsWithinItsRangeAndKeepsThePictureUnderTheFingers)
{
    Glass g;
    g.down({{1, {145, 422}}, {2, {245, 422}}});
    // The distance at this deciding step, 125, becomes the base for the zoom. The picture is not
    // rescaled yet, which is why no layout has been requested.
    g.move({{1, {132.5, 432}}, {2, {257.5, 432}}});   // spread 25, moved 10: zoom
    ASSERT_EQ(g.engine.twoMode(), ScreenGestures::TwoMode::zoom);
    EXPECT_EQ(g.layouts, 0);

    // Under the fingers' centre before a step, the same picture point after it.
    const auto under = g.engine.normalise({195, 432});
    // 175 / 125 = 1.4; measured from the landing distance of 100 it would be 1.75. The centre also
    // moves from 432 to 442, so the check covers zooming and following the fingers in a single
    // step.
    g.move({{1, {107.5, 442}}, {2, {282.5, 442}}});   // 125 -> 175 apart: 1.4 times
    EXPECT_DOUBLE_EQ(g.engine.zoom(), 1.4);
    EXPECT_EQ(g.layouts, 1);
    const auto after = g.engine.normalise({195, 442});
    ASSERT_TRUE(under && after);
    EXPECT_NEAR(after->x(), under->x(), 1e-9);
    EXPECT_NEAR(after->y(), under->y(), 1e-9);

    // Far apart: never beyond 5; the layout keeps the magnified picture over the whole view.
    g.move({{1, {-2000, 442}}, {2, {2400, 442}}});
    EXPECT_EQ(g.engine.zoom(), 5);
    // The offset is brought into range by layout(), so it has to run before the offset and frame
    // are read. At zoom 5 the range is -1560 to 0 across and -3376 to 0 down; outside it the
    // enlarged view would leave a gap at an edge.
    g.engine.layout();
    const QRectF frame = g.engine.videoFrame();
    EXPECT_LE(frame.left(), 0);
    EXPECT_GE(g.engine.offset().x(), 390 * (1 - 5.0));
    EXPECT_GE(g.engine.offset().y(), 844 * (1 - 5.0));
    EXPECT_LE(g.engine.offset().y(), 0);

    // Pinched back together: never below 1, and the offset goes with the next layout.
    g.move({{1, {190, 442}}, {2, {191, 442}}});
    EXPECT_EQ(g.engine.zoom(), 1);
    g.engine.layout();
    EXPECT_EQ(g.engine.offset(), QPointF(0, 0));
    EXPECT_EQ(g.engine.videoFrame(), QRectF(0, 312.3125, 390, 219.375));
    g.up({1, 2});
    EXPECT_TRUE(g.sent.empty()) << "zooming happens on the phone only";
}

TEST(ScreenGestures, ZoomedInTwoFingersPanAndTouchesFollowThePicture)
{
    Glass g;
    g.down({{1, {145, 422}}, {2, {245, 422}}});
    g.move({{1, {132.5, 432}}, {2, {257.5, 432}}});
    g.move({{1, {70, 432}}, {2, {320, 432}}});   // 125 -> 250 apart: zoom 2
    g.up({1, 2});
    g.engine.layout();
    ASSERT_DOUBLE_EQ(g.engine.zoom(), 2);
    // Taken after the layout, so the pan below is compared with an offset that is already within
    // its limits.
    const QPointF offset = g.engine.offset();

    // Moving together 9 points now pans, by the fingers' travel from the deciding step on.
    g.down({{1, {145, 422}}, {2, {245, 422}}});
    // The same 9 points that start a scroll at zoom 1 choose the pan here, because the picture is
    // enlarged. As with scrolling, the deciding step itself moves nothing: the expected change is
    // (-20, -30), without the 9.
    g.slide({0, 9});
    EXPECT_EQ(g.engine.twoMode(), ScreenGestures::TwoMode::pan);
    g.slide({-20, -30});
    g.up({1, 2});
    g.engine.layout();
    EXPECT_EQ(g.engine.offset(), offset + QPointF(-20, -30));
    EXPECT_TRUE(g.sent.empty());

    // A tap lands where the magnified picture now is.
    const QRectF frame = g.engine.videoFrame();
    // Calculated from the current frame, so the point is a quarter of the way into the picture
    // whatever the zoom and pan have made of it. Normalising against the fitted rectangle instead
    // would give another position.
    const QPointF quarter(frame.x() + frame.width() / 4, frame.y() + frame.height() / 4);
    g.down({{3, quarter}});
    g.later(0.1);
    g.up({3});
    const auto at = g.sentOf<Msg::TouchAt>();
    // A tap is two TouchAt messages, press and release; the count is asserted before indexing.
    ASSERT_EQ(at.size(), 2u);
    EXPECT_NEAR(at[0].x, 0.25, 1e-9);
    EXPECT_NEAR(at[0].y, 0.25, 1e-9);
}

TEST(ScreenGestures, TapsPlayTheirFeedbackAndTheHoldTimerRunsOnlyWhilePending)
{
    using Style = HapticRequest::ImpactStyle;
    Glass g;
    g.down({{1, middle}});
    // The feedback is prepared as the finger lands, before it is known whether a tap will come of
    // it.
    EXPECT_EQ(g.prepared, std::vector<Style>{Style::light});
    ASSERT_EQ(g.holdTimer.size(), 1u);
    EXPECT_DOUBLE_EQ(*g.holdTimer[0], g.now() + 0.15);
    g.later(0.1);
    g.up({1});
    // The lift decides the touch before its 0.15 s are up, so the timer must be stopped or it
    // would fire for a finger that is gone.
    EXPECT_EQ(g.holdTimer.back(), std::nullopt);
    EXPECT_EQ(g.haptics, std::vector<HapticRequest>{HapticRequest::impact(Style::light, 0.6)});

    // Cleared so that the two-finger tap is compared alone: it plays the light impact without the
    // 0.6 given for one finger.
    g.haptics.clear();
    g.down({{1, {156, 422}}, {2, {234, 422}}});
    g.up({1, 2});
    EXPECT_EQ(g.haptics, std::vector<HapticRequest>{HapticRequest::impact(Style::light)});

    Glass quiet;
    // Switching haptics off silences both the preparation and the impact, yet the right click must
    // still be sent.
    quiet.engine.haptics = false;
    quiet.down({{1, middle}});
    quiet.up({1});
    quiet.down({{1, {156, 422}}, {2, {234, 422}}});
    quiet.up({1, 2});
    EXPECT_TRUE(quiet.haptics.empty());
    EXPECT_TRUE(quiet.prepared.empty());
    EXPECT_EQ(quiet.sentOf<Msg::Click>().size(), 1u);
}

namespace {

// The case names of what was sent, in order.
QStringList caseNames(const Glass &g)
{
    QStringList out;
    for (const auto &m : g.sent)
        out << test::caseOf(m);
    return out;
}

} // namespace

TEST(ScreenGestures, TheWheelScrollsAsTwoFingersFromWhereThePointerIs)
{
    const auto names = [](const Glass &g) { return collapsed(caseNames(g)); };
    Glass g;
    std::vector<std::optional<double>> wheelTimer;
    // Glass does not record this timer, so the test attaches its own list. As with the hold timer,
    // a value is a due time and nullopt means stopped.
    g.engine.wheelTimerChanged = [&](std::optional<double> d) { wheelTimer.push_back(d); };

    // Two notches: the host's pointer goes to the picture's middle, then it scrolls as fingers
    // moving 20 points each time would.
    g.engine.wheelScrolled(Qt::NoScrollPhase, {0, 20}, {195, 422}, g.now());
    // Moves the clock without a poll, so only the second notch reaches the engine. It joins the
    // running scroll: the expected list has a single touchAt and a single scrollBegan.
    g.clock.advance(0.02);
    g.engine.wheelScrolled(Qt::NoScrollPhase, {0, 20}, {195, 422}, g.now());
    EXPECT_EQ(names(g), (QStringList{u"touchAt"_qs, u"scrollBegan"_qs, u"scroll…"_qs}));
    const auto at = g.sentOf<Msg::TouchAt>();
    ASSERT_EQ(at.size(), 1u);
    EXPECT_DOUBLE_EQ(at[0].x, 0.5);
    EXPECT_DOUBLE_EQ(at[0].y, 0.5);
    EXPECT_EQ(at[0].phase, ScreenGestures::twoFingers);
    // Unlike the fingers, the wheel has no deciding step, so the first notch already scrolls its
    // full 20 points times the gain.
    for (const auto &scroll : g.sentOf<Msg::Scroll>())
        EXPECT_DOUBLE_EQ(scroll.dy, 20 * ScreenGestures::scrollGain);
    ASSERT_FALSE(wheelTimer.empty());
    EXPECT_EQ(wheelTimer.back(), g.now() + ScreenGestures::wheelQuietTime) << "each step re-arms the quiet time";

    // The quiet time ends it, with no glide: a wheel has no speed to carry on.
    g.engine.fireWheelTimer();
    EXPECT_EQ(names(g).last(), u"scrollEnded"_qs);
    const auto ended = g.sentOf<Msg::ScrollEnded>();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].vx, 0);
    EXPECT_EQ(ended[0].vy, 0);
    EXPECT_FALSE(g.engine.isWheelScrolling());
    EXPECT_EQ(wheelTimer.back(), std::nullopt);
    g.engine.fireWheelTimer();
    EXPECT_EQ(g.sentOf<Msg::ScrollEnded>().size(), 1u) << "a second expiry ends nothing";
}

TEST(ScreenGestures, TheWheelGivesWayToFingersAndEndsWithItsPhases)
{
    struct Case {
        const char *name;
        std::function<void(Glass &)> run;
        QStringList expected;
    };
    // These cases don't go through runTable because some of them end with fingers still down,
    // which its checks for an engine at rest would reject.
    const Case cases[] = {
        {"a finger landing ends the wheel's scroll first",
         [](Glass &g) {
             g.engine.wheelScrolled(Qt::NoScrollPhase, {0, 20}, {195, 422}, g.now());
             // The host must see scrollEnded before touchDown, so that the two gestures don't
             // overlap.
             g.down({{1, {195, 422}}});
         },
         {u"touchAt"_qs, u"scrollBegan"_qs, u"scroll"_qs, u"scrollEnded"_qs, u"touchDown"_qs}},
        {"fingers on the picture own the gesture",
         [](Glass &g) {
             g.down({{1, {156, 422}}, {2, {234, 422}}});
             // Two fingers are down but have not yet decided on a gesture, and even so the wheel
             // is ignored entirely, pointer position included.
             g.engine.wheelScrolled(Qt::NoScrollPhase, {0, 20}, {195, 422}, g.now());
         },
         {}},
        {"a touchpad's phases begin and end it; its glide is left out",
         [](Glass &g) {
             g.engine.wheelScrolled(Qt::ScrollBegin, {}, {195, 422}, g.now());
             g.engine.wheelScrolled(Qt::ScrollUpdate, {0, 5}, {195, 422}, g.now());
             g.engine.wheelScrolled(Qt::ScrollEnd, {}, {195, 422}, g.now());
             // Momentum arriving after ScrollEnd must neither scroll nor open a new scroll,
             // otherwise a second touchAt or scrollBegan would follow.
             g.engine.wheelScrolled(Qt::ScrollMomentum, {0, 5}, {195, 422}, g.now());
         },
         {u"touchAt"_qs, u"scrollBegan"_qs, u"scroll"_qs, u"scrollEnded"_qs}},
        {"off the picture it still scrolls, without moving the host's pointer",
         [](Glass &g) {
             // At y 100 the point is far above the picture's top at 312.3125, so it has no
             // normalised position and touchAt is left out, while the scroll goes ahead.
             g.engine.wheelScrolled(Qt::NoScrollPhase, {0, 20}, {195, 100}, g.now());
             g.engine.endWheelScroll();
         },
         {u"scrollBegan"_qs, u"scroll"_qs, u"scrollEnded"_qs}},
        {"a step that is no number scrolls nothing",
         [](Glass &g) {
             // The step has to be rejected before the scroll opens: neither touchAt nor
             // scrollBegan may go out for it.
             g.engine.wheelScrolled(Qt::NoScrollPhase, {0, std::numeric_limits<double>::quiet_NaN()}, {195, 422}, g.now());
         },
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Glass g;
        c.run(g);
        EXPECT_EQ(caseNames(g), c.expected);
    }
}
