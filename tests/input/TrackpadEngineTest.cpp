/*
 * Drives a TrackpadEngine with scripted touches and wheel events and checks what comes out: remote
 * messages, haptic requests, glow events, timer deadlines and counters. Many tests are tables of
 * small scripts run by runTable; each script gets its own Pad, acts on it and has its messages
 * compared as text. Time is simulated: a script moves the clock itself, and the hold and the end
 * of a wheel scroll happen when that clock passes their deadlines. Other tests use a Pad directly
 * to read exact message fields and the owner callbacks, and the last one builds an engine without
 * a Pad. Expected numbers follow from the engine's thresholds, its gain curve and the 1.8 scroll
 * factor.
 */
#include "TrackpadFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using test::collapsed;
using test::Pad;
using Style = HapticRequest::ImpactStyle;

namespace {

// One row of a gesture table. The lambda plays the gesture and must also finish it by lifting or
// cancelling its fingers, because runTable checks afterwards that the engine is idle with no
// finger down.
struct Script {
    const char *name;
    std::function<void(Pad &)> run;
    // Messages in sending order, as bare names or with payloads depending on the table's detailed
    // flag. A trailing "…" stands for a run of two or more equal neighbours, so the length of such
    // a run is not part of the expectation.
    QStringList expected;
};

// Runs each script on a new Pad, so options, clock and touches from one row cannot reach the next.
// With detailed set, payloads are compared too; then a pinch that begins, changes and ends gives
// three entries, where bare names would fold into one "pinch…".
void runTable(std::initializer_list<Script> cases, bool detailed)
{
    for (const auto &c : cases) {
        // Puts the row's name into any failure reported below, including those from expectations
        // inside the script itself.
        SCOPED_TRACE(c.name);
        Pad pad;
        c.run(pad);
        EXPECT_EQ(collapsed(detailed ? pad.described() : pad.names()), c.expected);
        // A gesture that leaves state behind would distort the next one on a real pad, so each
        // script must bring the engine back to idle even when its messages were right.
        EXPECT_EQ(pad.engine.mode().kind, TrackpadEngine::ModeKind::idle);
        EXPECT_EQ(pad.engine.fingersDown(), 0);
    }
}

// The factor the pointer's gain curve gives to one sample at this speed, measured through the engine.
double measuredFactor(double speed, double pointerSpeed = 1.0)
{
    Pad pad;
    // The option has to be in place before the moves, since the factor is applied to each delta as
    // it is sent.
    pad.engine.options.pointerSpeed = pointerSpeed;
    pad.down({{1, {100, 100}}});
    pad.later(0.1);
    pad.move({{1, {101, 100}}});   // the first move only sets where and when the finger was
    pad.later(0.01);
    // Turns the speed into a distance over the 0.01 s step: 520 points/s becomes 5.2 points. The
    // speed must not be zero, because the result is divided by this distance.
    const double distance = speed * 0.01;
    pad.move({{1, {101 + distance, 100}}});
    const auto moves = pad.sentOf<Msg::Move>();
    // Both moves are sent, so the factor has to be read from the second one. The first covers 1
    // point in 0.1 s and has a speed of its own, 10 points/s.
    EXPECT_EQ(moves.size(), 2u);
    return moves.back().dx / distance;
}

} // namespace

// Compares names only, which shows the shape of each gesture: one touchDown when the first finger
// lands, then the messages of whatever the gesture turned into. The payloads of the same gestures
// are checked in the next test.
TEST(TrackpadEngine, TypicalGesturesSendTheirMessageSequences)
{
    runTable(
        {
            {"quick one-finger tap",
             [](Pad &p) {
                 p.down({{1, {100, 100}}});
                 p.later(0.1);
                 p.up({1});
             },
             {"touchDown", "click"}},
            {"one-finger slide",
             [](Pad &p) {
                 // The arguments of slide are the fingers, the step each one takes, the number of
                 // steps and the seconds before each step. Here the finger covers 20 points in
                 // 0.04 s, which is quick enough for a tap but too far, so no click follows.
                 p.down({{1, {100, 100}}});
                 p.slide({1}, {5, 0}, 4, 0.01);
                 p.up({1});
             },
             {"touchDown", "move…"}},
            {"hold then slide",
             [](Pad &p) {
                 p.down({{1, {100, 100}}});
                 // At exactly 0.35 s the hold fires and presses the button before the slide
                 // starts; the lift then sends the second button message instead of a click.
                 p.later(0.35);
                 p.slide({1}, {5, 0}, 3, 0.01);
                 p.up({1});
             },
             {"touchDown", "button", "move…", "button"}},
            {"quick two-finger tap",
             [](Pad &p) {
                 p.down({{1, {100, 100}}, {2, {200, 100}}});
                 p.later(0.1);
                 p.up({1, 2});
             },
             {"touchDown", "tap"}},
            {"two-finger scroll",
             [](Pad &p) {
                 p.down({{1, {100, 100}}, {2, {200, 100}}});
                 p.slide({1, 2}, {0, 4}, 5, 1.0 / 60);
                 p.up({1, 2});
             },
             {"touchDown", "scrollBegan", "scroll…", "scrollEnded"}},
            {"two-finger pinch",
             [](Pad &p) {
                 p.down({{1, {100, 200}}, {2, {200, 200}}});
                 p.later(0.01);
                 // The distance grows from 100 to 130 while the centre stays put, which is enough
                 // to choose a pinch over a scroll. Names are folded, so the began, changed and
                 // ended messages all read as one "pinch…".
                 p.move({{1, {85, 200}}, {2, {215, 200}}});
                 p.later(0.01);
                 p.move({{1, {75, 200}}, {2, {225, 200}}});
                 p.up({1, 2});
             },
             {"touchDown", "pinch…"}},
            {"three-finger swipe",
             [](Pad &p) {
                 p.down({{1, {100, 100}}, {2, {150, 100}}, {3, {200, 100}}});
                 p.slide({1, 2, 3}, {6, 0}, 3, 0.01);
                 p.up({1, 2, 3});
             },
             {"touchDown", "swipe…"}},
            {"four-finger spread",
             [](Pad &p) {
                 p.down({{1, {100, 100}}, {2, {200, 100}}, {3, {100, 200}}, {4, {200, 200}}});
                 p.later(0.01);
                 // Each finger moves diagonally away from the centroid (150,150). The mean
                 // distance from it grows by about 28 points while the centroid does not move, so
                 // this becomes a spread rather than a swipe. Its messages carry the same name as
                 // a two-finger pinch.
                 p.move({{1, {80, 80}}, {2, {220, 80}}, {3, {80, 220}}, {4, {220, 220}}});
                 p.later(0.01);
                 p.move({{1, {70, 70}}, {2, {230, 70}}, {3, {70, 230}}, {4, {230, 230}}});
                 p.up({1, 2, 3, 4});
             },
             {"touchDown", "pinch…"}},
        },
        false);
}

// Repeats typical gestures with their payloads. Scroll sends increments, whereas pinch, spread and
// swipe send a measure relative to the base taken before they were recognised, so their first
// message already contains the movement that led to the decision.
TEST(TrackpadEngine, PayloadsOfTheTypicalGestures)
{
    runTable(
        {
            {"a tap clicks the left button",
             [](Pad &p) {
                 p.down({{1, {100, 100}}});
                 p.up({1});
             },
             {"touchDown", "click(left)"}},
            {"a hold presses and releases the left button",
             [](Pad &p) {
                 p.down({{1, {100, 100}}});
                 p.later(0.35);
                 p.up({1});
             },
             {"touchDown", "button(left,down)", "button(left,up)"}},
            {"three fingers tapped together",
             [](Pad &p) {
                 p.down({{1, {100, 100}}, {2, {150, 100}}, {3, {200, 100}}});
                 p.later(0.2);
                 p.up({1, 2, 3});
             },
             {"touchDown", "tap(3)"}},
            {"scroll deltas are the finger movement times 1.8, fingers down give positive dy",
             [](Pad &p) {
                 // Set to false to prove that the option has no effect here: the dy below stays
                 // positive for fingers moving down.
                 p.engine.options.naturalScroll = false;   // not read: the host decides the direction
                 p.down({{1, {100, 100}}, {2, {200, 100}}});
                 // After the first step the centroid has moved 4 points, too little to decide. The
                 // second brings it to 8 and starts the scroll, but only that step's 4 points are
                 // sent, as 7.2. The velocity leaves out the oldest sample's delta, because its
                 // movement happened before the measured span: 3 × 7.2 / 0.05 = 432.
                 p.slide({1, 2}, {0, 4}, 5, 1.0 / 60);
                 p.up({1, 2});
             },
             // the first 4 points stay below the decision and are never sent; the release velocity
             // is three 7.2-point deltas over the 0.05 s between the oldest and newest sample
             {"touchDown", "scrollBegan", "scroll(0,7.2)…", "scrollEnded(0,432)"}},
            {"pinch scales against the distance when it began",
             [](Pad &p) {
                 p.down({{1, {100, 200}}, {2, {200, 200}}});
                 // The scale divides by the landing distance of 100, not by the distance at which
                 // the pinch was recognised: 130 / 100 = 1.3 here and 150 / 100 = 1.5 in the next
                 // move. Dividing by 130 would have made the first scale 1.
                 p.move({{1, {85, 200}}, {2, {215, 200}}});
                 p.move({{1, {75, 200}}, {2, {225, 200}}});
                 p.up({1, 2});
             },
             {"touchDown", "pinch(2,1.3,began)", "pinch(2,1.5,changed)", "pinch(2,1.5,ended)"}},
            {"swipe carries the translation since the base, not the increment",
             [](Pad &p) {
                 p.down({{1, {100, 100}}, {2, {150, 100}}, {3, {200, 100}}});
                 // The steps bring the translation to 6, 12 and 18. Six is below the decision and
                 // sends nothing, 12 opens the swipe with the full distance from the base, and the
                 // end repeats 18 because lifting adds no movement.
                 p.slide({1, 2, 3}, {6, 0}, 3, 0.01);
                 p.up({1, 2, 3});
             },
             {"touchDown", "swipe(3,12,0,began)", "swipe(3,18,0,changed)", "swipe(3,18,0,ended)"}},
            {"spread scales the mean distance from the centroid",
             [](Pad &p) {
                 p.down({{1, {100, 100}}, {2, {200, 100}}, {3, {100, 200}}, {4, {200, 200}}});
                 // Each finger starts 50 points from the centroid on both axes and is now 70 away,
                 // so the ratio of mean distances is 70 / 50 = 1.4. The next move gives 80 / 50 =
                 // 1.6.
                 p.move({{1, {80, 80}}, {2, {220, 80}}, {3, {80, 220}}, {4, {220, 220}}});
                 p.move({{1, {70, 70}}, {2, {230, 70}}, {3, {70, 230}}, {4, {230, 230}}});
                 p.up({1, 2, 3, 4});
             },
             {"touchDown", "pinch(4,1.4,began)", "pinch(4,1.6,changed)", "pinch(4,1.6,ended)"}},
        },
        true);
}

// Brackets the tap limits from both sides: travel must stay below 10 points and the lift must come
// by about 0.28 s. Travel adds up along the path, and with two fingers a change in their distance
// counts towards it as well.
TEST(TrackpadEngine, TapNeedsAShortTimeAndLittleTravel)
{
    runTable(
        {
            {"9 points of travel still clicks",
             [](Pad &p) {
                 p.down({{1, {100, 100}}});
                 p.later(0.1);
                 // Nine points already exceed what a hold tolerates, yet still allow a tap; the
                 // two limits are separate. The pointer moves during a possible tap, so the move
                 // is sent even though a click follows.
                 p.move({{1, {109, 100}}});
                 p.later(0.1);
                 p.up({1});
             },
             {"touchDown", "move", "click"}},
            {"10 points of travel does not",
             [](Pad &p) {
                 p.down({{1, {100, 100}}});
                 p.later(0.1);
                 p.move({{1, {110, 100}}});
                 p.later(0.1);
                 p.up({1});
             },
             {"touchDown", "move"}},
            {"travel is the path, not the displacement",
             [](Pad &p) {
                 p.down({{1, {100, 100}}});
                 p.later(0.05);
                 // Six points out and six back leave the finger where it landed, but the path is
                 // 12 points long and rules out the click.
                 p.move({{1, {106, 100}}});
                 p.later(0.05);
                 p.move({{1, {100, 100}}});
                 p.up({1});
             },
             {"touchDown", "move…"}},
            {"lifted at 0.279 s clicks",
             [](Pad &p) {
                 p.down({{1, {100, 100}}});
                 p.later(0.279);
                 p.up({1});
             },
             {"touchDown", "click"}},
            {"lifted at 0.281 s does not",
             [](Pad &p) {
                 p.down({{1, {100, 100}}});
                 p.later(0.281);
                 p.up({1});
             },
             {"touchDown"}},
            {"held still 0.3 s: too long for a tap, too short for a drag",
             [](Pad &p) {
                 p.down({{1, {100, 100}}});
                 // Between about 0.28 s and 0.35 s a still finger is neither a tap nor a drag, so
                 // lifting it in this gap sends nothing after touchDown.
                 p.later(0.3);
                 p.up({1});
             },
             {"touchDown"}},
            {"a cancelled quick touch never clicks",
             [](Pad &p) {
                 p.down({{1, {100, 100}}});
                 p.later(0.1);
                 // The touch is short and still enough for a click; only the fact that it was
                 // cancelled rather than lifted prevents one.
                 p.cancel({1});
             },
             {"touchDown"}},
            {"two fingers: centroid 4 and distance 8 is still a tap",
             [](Pad &p) {
                 p.down({{1, {100, 100}}, {2, {200, 100}}});
                 p.later(0.1);
                 // The centroid moves down by 4 and the distance grows from 100 to 108. Neither
                 // reaches the start of a scroll or pinch, and together they still count as little
                 // enough travel for a tap.
                 p.move({{1, {96, 104}}, {2, {204, 104}}});
                 p.later(0.1);
                 p.up({1, 2});
             },
             {"touchDown", "tap"}},
            {"two fingers: distance change 20 decides nothing but is too much travel for a tap",
             [](Pad &p) {
                 p.down({{1, {100, 100}}, {2, {200, 100}}});
                 p.later(0.1);
                 // The centroid stays at (150,100), so all the travel comes from the distance
                 // growing from 100 to 120. That is too little for a pinch, and the gesture ends
                 // without any message of its own.
                 p.move({{1, {90, 100}}, {2, {210, 100}}});
                 p.later(0.1);
                 p.up({1, 2});
             },
             {"touchDown"}},
            {"fingers lifted one by one count the most that were down",
             [](Pad &p) {
                 // Fingers that land one after another join the gesture already open, so there is
                 // one touchDown. Lifting them one by one gives no tap per finger either; a single
                 // tap is sent when the last one goes.
                 p.down({{1, {100, 100}}});
                 p.down({{2, {150, 100}}});
                 p.down({{3, {200, 100}}});
                 p.later(0.1);
                 p.up({3});
                 p.up({1});
                 p.up({2});
             },
             {"touchDown", "tap"}},
        },
        false);
}

// Covers what lets the hold fire and what cancels it, and checks that a press is followed by
// exactly one release however the drag ends. Travel of 6 points is tolerated, 8 points or a second
// finger is not.
TEST(TrackpadEngine, HoldTurnsIntoDragAfterThreeHundredFiftyMilliseconds)
{
    runTable(
        {
            {"still for 0.35 s",
             [](Pad &p) {
                 p.down({{1, {100, 100}}});
                 p.later(0.35);
                 p.up({1});
             },
             {"touchDown", "button(left,down)", "button(left,up)"}},
            {"still for 0.34 s is no drag yet",
             [](Pad &p) {
                 p.down({{1, {100, 100}}});
                 p.later(0.34);
                 p.up({1});
             },
             {"touchDown"}},
            {"6 points of travel before the hold fires",
             [](Pad &p) {
                 p.down({{1, {100, 100}}});
                 p.later(0.1);
                 // 6 points in 0.1 s is 60 points/s, which gives a factor of (60/520)^1.2 + 0.55 ≈
                 // 0.625 and a dx of 3.75. The deadline still counts from the landing, so 0.1 +
                 // 0.25 s reaches it; the move does not restart it.
                 p.move({{1, {106, 100}}});
                 p.later(0.25);
                 p.up({1});
             },
             {"touchDown", "move(3.75,0)", "button(left,down)", "button(left,up)"}},
            {"8 points of travel cancels the hold",
             [](Pad &p) {
                 p.down({{1, {100, 100}}});
                 p.later(0.1);
                 // 8 points in 0.1 s is 80 points/s, a factor of about 0.656 and a dx of 5.25. The
                 // hold is given up for good: half a second of stillness afterwards does not bring
                 // it back.
                 p.move({{1, {108, 100}}});
                 p.later(0.5);
                 p.up({1});
             },
             {"touchDown", "move(5.25,0)"}},
            {"a second finger cancels the hold",
             [](Pad &p) {
                 p.down({{1, {100, 100}}});
                 p.later(0.1);
                 p.down({{2, {200, 100}}});
                 // The wait runs past both the hold deadline and the tap limit, so neither a
                 // button press nor a two-finger tap may appear.
                 p.later(0.5);
                 p.up({1, 2});
             },
             {"touchDown"}},
            {"a second finger during a drag keeps it; two fingers move nothing; the last lift releases",
             [](Pad &p) {
                 p.down({{1, {100, 100}}});
                 p.later(0.35);
                 // The button is already down, so further fingers may not turn the gesture into a
                 // scroll or swipe; the mode has to stay drag until the last finger leaves.
                 // Otherwise the release could get lost and the host would keep the button
                 // pressed.
                 p.down({{2, {200, 100}}});
                 p.slide({1, 2}, {0, 10}, 3, 0.01);
                 EXPECT_EQ(p.engine.mode().kind, TrackpadEngine::ModeKind::drag);
                 p.down({{3, {300, 100}}});
                 EXPECT_EQ(p.engine.mode().kind, TrackpadEngine::ModeKind::drag);
                 // Lifts the finger that started the drag while finger 2 stays. The release must
                 // wait for finger 2, so the expected list has just one button(left,up).
                 p.up({1, 3});
                 p.up({2});
             },
             {"touchDown", "button(left,down)", "button(left,up)"}},
            {"a cancelled drag still releases the button",
             [](Pad &p) {
                 p.down({{1, {100, 100}}});
                 p.later(0.35);
                 // Unlike a tap, which a cancel simply drops, a pressed button has to be released
                 // here as well, or it would stay down on the host.
                 p.cancel({1});
             },
             {"touchDown", "button(left,down)", "button(left,up)"}},
        },
        true);
}

// Shows the contract with the owner's timer. The engine announces a deadline, or nullopt once it
// no longer applies, and the owner later calls fireHoldTimer. That call does not compare times,
// whereas poll only acts once the given time has reached the deadline.
TEST(TrackpadEngine, HoldTimerIsADeadlineTheOwnerDrives)
{
    Pad pad;
    pad.down({{1, {100, 100}}});
    ASSERT_TRUE(pad.engine.holdDeadline());
    EXPECT_DOUBLE_EQ(*pad.engine.holdDeadline(), Pad::start + 0.35);
    // The Pad records each announcement. One landing must announce one deadline, so that the owner
    // arms its timer once.
    EXPECT_EQ(pad.holdTimer, (std::vector<std::optional<double>>{Pad::start + 0.35}));

    // The owner's timer expiring early changes nothing when it polls; its expiry call fires at once.
    pad.engine.poll(Pad::start + 0.2);
    EXPECT_EQ(pad.engine.mode().kind, TrackpadEngine::ModeKind::pointer);
    // The clock is still before the deadline, but an expiry from the owner is taken at its word
    // and starts the drag.
    pad.engine.fireHoldTimer();
    EXPECT_EQ(pad.engine.mode().kind, TrackpadEngine::ModeKind::drag);
    EXPECT_FALSE(pad.engine.holdDeadline());
    pad.engine.fireHoldTimer();   // spent: a second expiry does nothing
    EXPECT_EQ(pad.sentOf<Msg::Button>().size(), 1u);

    pad.up({1});
    Pad other;
    other.down({{1, {100, 100}}});
    other.later(0.1);
    other.up({1});
    // The lift announces nullopt so the owner can stop its timer. An expiry that was already on
    // its way must still be harmless, which the next call checks: no button message appears after
    // the click.
    EXPECT_EQ(other.holdTimer, (std::vector<std::optional<double>>{Pad::start + 0.35, std::nullopt}));
    other.engine.fireHoldTimer();   // a stale expiry after the lift
    EXPECT_EQ(collapsed(other.names()), (QStringList{"touchDown", "click"}));
}

// Checks points along factor = min((speed/520)^1.2 + 0.55, 4.6) × pointerSpeed. At 520 points/s
// the power term is 1, which gives 1.55.
TEST(TrackpadEngine, PointerGainFollowsTheAccelerationCurve)
{
    struct Case {
        const char *name;
        // The tolerance is wider where the speed is a rounded value or the expected factor leaves
        // out a small remainder. At 1 point/s, for instance, the power term still adds about
        // 0.0005 to 0.55.
        double speed, pointerSpeed, factor, tolerance;
    };
    // The last two rows show that pointerSpeed multiplies after the cap: 4.6 × 2.5 = 11.5. Capping
    // afterwards would have held the result at 4.6.
    const Case cases[] = {
        {"a slow finger moves the pointer by 0.55 of its travel", 1, 1, 0.55, 0.001},
        {"about 267 points/s is one to one", 267, 1, 1.0, 0.002},
        {"520 points/s gives 1.55", 520, 1, 1.55, 1e-6},
        {"the cap of 4.6 is reached near 1668 points/s", 1668, 1, 4.6, 0.005},
        {"faster stays at the cap", 5000, 1, 4.6, 1e-9},
        {"pointer speed scales the factor", 520, 2, 3.1, 1e-6},
        {"pointer speed 2.5 on a fast flick gives 11.5", 5000, 2.5, 11.5, 1e-9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(measuredFactor(c.speed, c.pointerSpeed), c.factor, c.tolerance);
    }
}

// Once the hold has turned the touch into a drag, the pointer must keep the same feel. The second
// move covers 5.2 points in 0.01 s, so the expected dx is 5.2 × 1.55 = 8.06.
TEST(TrackpadEngine, DragUsesTheSameCurve)
{
    Pad pad;
    pad.down({{1, {100, 100}}});
    pad.later(0.35);
    pad.move({{1, {101, 100}}});
    pad.later(0.01);
    pad.move({{1, {106.2, 100}}});   // 520 points/s
    const auto moves = pad.sentOf<Msg::Move>();
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_NEAR(moves.back().dx, 5.2 * 1.55, 1e-6);
}

// One move event can carry several samples taken since the previous event. Each becomes its own
// message, with the speed worked out from the time between neighbouring samples rather than
// between events.
TEST(TrackpadEngine, EveryCoalescedSampleIsOneMoveWithItsOwnTime)
{
    Pad pad;
    pad.down({{1, {100, 100}}});
    pad.later(0.1);
    pad.move({{1, {100, 101}}});
    pad.later(0.012);
    const double t = pad.now();
    // The entries are location, previous location and time. The first sample comes 4 ms after the
    // plain move above, which happened 0.012 s before t. The third shares its time with the
    // second, so its gap of zero needs the floor.
    pad.moveCoalesced(1, {{{100, 103}, {100, 101}, t - 0.008},
                          {{100, 105}, {100, 103}, t - 0.004},
                          {{100, 107}, {100, 105}, t - 0.004},   // same time as the one before
                          {{100, 109}, {100, 107}, t}});
    const auto moves = pad.sentOf<Msg::Move>();
    ASSERT_EQ(moves.size(), 5u);
    EXPECT_DOUBLE_EQ(moves[1].t, t - 0.008);
    EXPECT_DOUBLE_EQ(moves[2].t, t - 0.004);
    EXPECT_DOUBLE_EQ(moves[3].t, t - 0.004);
    EXPECT_DOUBLE_EQ(moves[4].t, t);
    // 2 points in 4 ms is 500 points/s; a sample at the same time as the last counts 1/480 s.
    const auto factor = [](double speed) { return std::min(std::pow(speed / 520, 1.2) + 0.55, 4.6); };
    EXPECT_NEAR(moves[2].dy, 2 * factor(500), 1e-6);
    // Without the floor the speed would be a division by zero. 2 points in 1/480 s is 960
    // points/s, a factor of about 2.64, so this sample moves the pointer about 5.27 points,
    // against about 3.01 for the 500 points/s sample.
    EXPECT_NEAR(moves[3].dy, 2 * factor(2 * 480), 1e-6);
    EXPECT_EQ(pad.statEvents, 2);
    // The plain first move counts as one event with one sample; the coalesced move is one event
    // with four.
    EXPECT_EQ(pad.statSamples, 1 + 4);
}

// The first move has no earlier sample to measure from, so it uses the touch's previous location
// and the landing time. Its gap floor is 1/240 s, twice the 1/480 s used between later samples.
TEST(TrackpadEngine, FirstMoveStartsFromThePreviousLocationWithAGapFloor)
{
    Pad pad;
    pad.down({{1, {100, 100}}});
    pad.move({{1, {101, 100}}});   // in the same instant as the landing: the gap counts 1/240 s
    const auto moves = pad.sentOf<Msg::Move>();
    ASSERT_EQ(moves.size(), 1u);
    // 1 point in 1/240 s is 240 points/s, which gives a factor of about 0.945. The message itself
    // keeps the real time of the touch; the floor only affects the speed.
    EXPECT_NEAR(moves[0].dx, std::pow(240.0 / 520, 1.2) + 0.55, 1e-9);
    EXPECT_DOUBLE_EQ(moves[0].t, Pad::start);
}

// The velocity is the sum of the deltas after the oldest sample in the window, divided by the time
// from the oldest to the newest. It becomes zero when there is a single sample or when the fingers
// rested for more than 0.06 s before the lift.
TEST(TrackpadEngine, ScrollEndsWithTheVelocityOfItsLastTenthOfASecond)
{
    runTable(
        {
            {"lifted while moving",
             [](Pad &p) {
                 p.down({{1, {100, 100}}, {2, {200, 100}}});
                 // Only steps two to five are sent. The velocity is 3 × 7.2 / 0.09 = 240.
                 p.slide({1, 2}, {0, 4}, 5, 0.03);
                 p.up({1, 2});
             },
             // samples at 0.03 s steps: four delta of 7.2, span 0.09 s
             {"touchDown", "scrollBegan", "scroll(0,7.2)…", "scrollEnded(0,240)"}},
            {"only the last 0.1 s counts",
             [](Pad &p) {
                 p.down({{1, {100, 100}}, {2, {200, 100}}});
                 p.slide({1, 2}, {0, 4}, 5, 0.03);
                 // The last seven samples span 0.18 s, but only those at 0.15, 0.18, 0.21 and 0.24
                 // s lie within 0.1 s of the end. Leaving out the delta of the oldest gives 3 × 18
                 // / 0.09 = 600, so the slower start no longer counts.
                 p.slide({1, 2}, {0, 10}, 3, 0.03);
                 p.up({1, 2});
             },
             {"touchDown", "scrollBegan", "scroll(0,7.2)…", "scroll(0,18)…", "scrollEnded(0,600)"}},
            {"scroll speed multiplies deltas and velocity",
             [](Pad &p) {
                 // The option multiplies each delta before it is stored for the velocity, so both
                 // double: 4 × 1.8 × 2 = 14.4 and 3 × 14.4 / 0.09 = 480.
                 p.engine.options.scrollSpeed = 2;
                 p.down({{1, {100, 100}}, {2, {200, 100}}});
                 p.slide({1, 2}, {0, 4}, 5, 0.03);
                 p.up({1, 2});
             },
             {"touchDown", "scrollBegan", "scroll(0,14.4)…", "scrollEnded(0,480)"}},
            {"fingers rested 0.05 s before lifting: still inertia",
             [](Pad &p) {
                 p.down({{1, {100, 100}}, {2, {200, 100}}});
                 p.slide({1, 2}, {0, 4}, 5, 0.03);
                 // The pause decides whether there is inertia but does not enter the division: the
                 // span still ends at the newest sample, so the result is 240 as without a pause.
                 p.later(0.05);
                 p.up({1, 2});
             },
             {"touchDown", "scrollBegan", "scroll(0,7.2)…", "scrollEnded(0,240)"}},
            {"fingers rested just over 0.06 s before lifting: no inertia",
             [](Pad &p) {
                 p.down({{1, {100, 100}}, {2, {200, 100}}});
                 p.slide({1, 2}, {0, 4}, 5, 0.03);
                 // Just past the limit the result drops to zero at once; it does not fade with the
                 // length of the pause.
                 p.later(0.0601);
                 p.up({1, 2});
             },
             {"touchDown", "scrollBegan", "scroll(0,7.2)…", "scrollEnded(0,0)"}},
            {"a single sample has no velocity",
             [](Pad &p) {
                 p.down({{1, {100, 100}}, {2, {200, 100}}});
                 // The first 3 points decide nothing and the second step starts the scroll,
                 // leaving one sample and no span to divide by. Lifting both fingers at once out
                 // of a scroll gives no tap, although 6 points in 0.06 s would be within the tap
                 // limits.
                 p.slide({1, 2}, {3, 0}, 2, 0.03);
                 p.up({1, 2});
             },
             {"touchDown", "scrollBegan", "scroll(5.4,0)", "scrollEnded(0,0)"}},
            {"two samples in the same instant use the 1/60 s floor",
             [](Pad &p) {
                 p.down({{1, {100, 100}}, {2, {200, 100}}});
                 p.slide({1, 2}, {0, 6}, 1, 0.03);
                 // A step of 0 s gives the second sample the same time as the first. With the
                 // floor, its 1.8 points are divided by 1/60 s, giving 108 instead of infinity.
                 p.slide({1, 2}, {0, 1}, 1, 0);
                 p.up({1, 2});
             },
             {"touchDown", "scrollBegan", "scroll(0,10.8)", "scroll(0,1.8)", "scrollEnded(0,108)"}},
            {"one finger lifting ends the scroll; the other lifting soon after taps with two fingers",
             [](Pad &p) {
                 p.down({{1, {100, 100}}, {2, {200, 100}}});
                 p.slide({1, 2}, {0, 3}, 2, 1.0 / 60);
                 // With one finger left the scroll cannot go on, so it ends, but the gesture
                 // returns to undecided instead of done. That is why the later lift can still
                 // count as a two-finger tap, here about 0.05 s after the landing.
                 p.up({1});
                 EXPECT_EQ(p.engine.mode().kind, TrackpadEngine::ModeKind::twoUndecided);
                 // The 40 points this finger covers alone neither move the pointer nor count as
                 // travel that would prevent the tap.
                 p.slide({2}, {20, 0}, 2, 0.01);   // one finger left after two: moves nothing
                 p.up({2});
             },
             {"touchDown", "scrollBegan", "scroll(0,5.4)", "scrollEnded(0,0)", "tap(2)"}},
            {"a second finger landing again starts a new scroll",
             [](Pad &p) {
                 p.down({{1, {100, 100}}, {2, {200, 100}}});
                 p.slide({1, 2}, {0, 3}, 2, 1.0 / 60);
                 p.up({1});
                 p.later(0.2);
                 p.down({{3, {100, 100}}});
                 // Finger 2 stayed down throughout, so there is no second touchDown. The new pair
                 // takes a fresh base: 6 points from there start a scroll, sent as 6 × 1.8 = 10.8.
                 p.slide({2, 3}, {0, 6}, 1, 0.2);
                 p.up({2, 3});
             },
             {"touchDown", "scrollBegan", "scroll(0,5.4)", "scrollEnded(0,0)", "scrollBegan", "scroll(0,10.8)",
              "scrollEnded(0,0)"}},
        },
        true);
}

// Wheel and touchpad events come out as the same scroll messages that two fingers produce, with
// the same 1.8 factor, but no touchDown and no distance to cover first. A wheel has no lift, so
// 0.15 s without an event ends its scroll.
TEST(TrackpadEngine, WheelAndTouchpadScrollAsTwoFingers)
{
    const QPointF notch(0, 20);   // one notch of a wheel turned away from the user
    runTable(
        {
            {"three wheel notches, then the quiet time ends the scroll without a glide",
             [&](Pad &p) {
                 p.wheel(Qt::NoScrollPhase, notch);
                 for (int i = 0; i < 2; ++i) {
                     p.later(0.1);
                     p.wheel(Qt::NoScrollPhase, notch);
                 }
                 // Each notch starts the quiet time again. 0.149 s after the last one the scroll
                 // is still open, and the next 0.001 s completes 0.15 s and ends it. That pause is
                 // longer than the 0.06 s rest limit, so the velocity is zero.
                 p.later(0.149);
                 EXPECT_TRUE(p.engine.isWheelScrolling());
                 p.later(0.001);
             },
             {"scrollBegan", "scroll(0,36)…", "scrollEnded(0,0)"}},
            {"scroll speed multiplies the notch",
             [&](Pad &p) {
                 p.engine.options.scrollSpeed = 2;
                 p.wheel(Qt::NoScrollPhase, notch);
                 p.later(0.15);
             },
             {"scrollBegan", "scroll(0,72)", "scrollEnded(0,0)"}},
            {"a touchpad lifted while moving glides as two fingers would",
             [](Pad &p) {
                 // The begin phase alone sends nothing; scrollBegan waits for the first real
                 // delta. All five updates are sent, unlike with fingers on the pad, and the
                 // samples within the last 0.1 s give 3 × 7.2 / 0.09 = 240.
                 p.wheel(Qt::ScrollBegin);
                 for (int i = 0; i < 5; ++i) {
                     p.later(0.03);
                     p.wheel(Qt::ScrollUpdate, {0, 4});
                 }
                 p.wheel(Qt::ScrollEnd);
             },
             {"scrollBegan", "scroll(0,7.2)…", "scrollEnded(0,240)"}},
            {"a touchpad at rest before the lift does not glide",
             [](Pad &p) {
                 p.wheel(Qt::ScrollBegin);
                 p.wheel(Qt::ScrollUpdate, {-3, 0});
                 p.later(0.03);
                 p.wheel(Qt::ScrollUpdate, {-3, 0});
                 p.later(0.0601);
                 p.wheel(Qt::ScrollEnd);
             },
             {"scrollBegan", "scroll(-5.4,0)…", "scrollEnded(0,0)"}},
            {"the platform's own glide after the lift is dropped",
             [](Pad &p) {
                 p.wheel(Qt::ScrollBegin);
                 p.wheel(Qt::ScrollUpdate, {0, 4});
                 p.wheel(Qt::ScrollEnd);
                 p.later(0.01);
                 // The host makes its own glide from the velocity in scrollEnded, so passing on
                 // the platform's momentum events would scroll twice. The event may not open a new
                 // scroll either.
                 p.wheel(Qt::ScrollMomentum, {0, 3});
                 p.later(0.2);
             },
             {"scrollBegan", "scroll(0,7.2)", "scrollEnded(0,0)"}},
            {"touchpad fingers that land and lift without moving send nothing",
             [](Pad &p) {
                 p.wheel(Qt::ScrollBegin);
                 p.wheel(Qt::ScrollEnd);
                 p.later(0.2);
             },
             {}},
            {"a touchpad whose end never comes ends after the quiet time",
             [](Pad &p) {
                 p.wheel(Qt::ScrollBegin);
                 p.wheel(Qt::ScrollUpdate, {0, 4});
                 // The quiet time also guards touchpad scrolls, so a lost end event cannot leave
                 // the host in an open scroll.
                 p.later(0.15);
             },
             {"scrollBegan", "scroll(0,7.2)", "scrollEnded(0,0)"}},
            {"new touchpad fingers end the scroll still under way",
             [&](Pad &p) {
                 p.wheel(Qt::NoScrollPhase, notch);
                 // The wheel's scroll is still inside its quiet time. It has to be closed before
                 // the touchpad's begins, so that the host never sees two scrollBegan in a row.
                 p.wheel(Qt::ScrollBegin);
                 p.wheel(Qt::ScrollUpdate, {0, 4});
                 p.wheel(Qt::ScrollEnd);
             },
             {"scrollBegan", "scroll(0,36)", "scrollEnded(0,0)", "scrollBegan", "scroll(0,7.2)", "scrollEnded(0,0)"}},
            {"a finger landing ends the wheel's scroll before its own gesture",
             [&](Pad &p) {
                 p.wheel(Qt::NoScrollPhase, notch);
                 p.later(0.05);
                 // The order matters to the host: scrollEnded comes before touchDown. The finger
                 // then starts from a clean state, and its tap still clicks.
                 p.down({{1, {100, 100}}});
                 EXPECT_FALSE(p.engine.isWheelScrolling());
                 p.later(0.1);
                 p.up({1});
             },
             {"scrollBegan", "scroll(0,36)", "scrollEnded(0,0)", "touchDown", "click(left)"}},
            {"a wheel turned while a finger is down scrolls nothing",
             [&](Pad &p) {
                 p.down({{1, {100, 100}}});
                 // Fingers take precedence over the wheel. The notch is dropped rather than kept
                 // for later, as the wait after the lift shows, and it does not spoil the tap.
                 p.wheel(Qt::NoScrollPhase, notch);
                 p.later(0.1);
                 p.up({1});
                 p.later(0.2);
             },
             {"touchDown", "click(left)"}},
            {"a delta that is no number is dropped",
             [](Pad &p) {
                 // One bad component is enough to drop the whole delta, even when the other is
                 // usable, and no scrollBegan is sent. A NaN or infinity passed on would also
                 // spoil the velocity sum.
                 p.wheel(Qt::NoScrollPhase, {std::nan(""), 1});
                 p.wheel(Qt::NoScrollPhase, {0, INFINITY});
                 p.later(0.2);
             },
             {}},
        },
        true);
}

// The counterpart of the hold timer test, for the end of a wheel scroll: the owner is told the
// deadline and calls back when its timer expires.
TEST(TrackpadEngine, WheelQuietTimeIsADeadlineTheOwnerDrives)
{
    Pad pad;
    pad.wheel(Qt::NoScrollPhase, {0, 20});
    pad.later(0.1);
    pad.wheel(Qt::NoScrollPhase, {0, 20});
    // The second notch comes at 0.1 s and moves the deadline from 0.15 to 0.25 s. Each
    // announcement replaces the one before, so the owner has to rearm its timer rather than add
    // another.
    EXPECT_EQ(pad.wheelTimer, (std::vector<std::optional<double>>{Pad::start + 0.15, Pad::start + 0.25}));
    pad.engine.fireWheelTimer();   // the owner's timer: ends the scroll whatever the clock says
    EXPECT_FALSE(pad.engine.isWheelScrolling());
    EXPECT_EQ(pad.wheelTimer.back(), std::nullopt);
    pad.engine.fireWheelTimer();   // spent
    EXPECT_EQ(collapsed(pad.names()), (QStringList{"scrollBegan", "scroll…", "scrollEnded"}));
}

// A pinch needs a distance change above its threshold, where 24 fails and 30 passes in either
// direction, and the change must also exceed 1.3 times the centroid's movement. Otherwise a
// centroid movement of more than 5 points makes it a scroll.
TEST(TrackpadEngine, TwoFingersDecideBetweenPinchAndScroll)
{
    struct Case {
        const char *name;
        QPointF a, b;   // where the two fingers go from (100, 200) and (200, 200)
        QStringList expected;
    };
    // In the first row 1.3 × 20 = 26 is below 30, so the pinch wins; in the second 1.3 × 25 = 32.5
    // is above it, so the same spread scrolls 25 × 1.8 = 45. Inwards, 70 / 100 gives a scale of
    // 0.7.
    const Case cases[] = {
        {"distance 30, centroid 20: a pinch", {85, 220}, {215, 220}, {"touchDown", "pinch(2,1.3,began)"}},
        {"distance 30, centroid 25: 30 is not above 32.5, a scroll", {85, 225}, {215, 225},
         {"touchDown", "scrollBegan", "scroll(0,45)"}},
        {"distance -30: a pinch inwards", {115, 200}, {185, 200}, {"touchDown", "pinch(2,0.7,began)"}},
        {"distance 24 is not enough", {88, 200}, {212, 200}, {"touchDown"}},
        {"centroid 5 is not enough", {100, 205}, {200, 205}, {"touchDown"}},
        {"centroid 6 scrolls", {100, 206}, {200, 206}, {"touchDown", "scrollBegan", "scroll(0,10.8)"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Pad pad;
        pad.down({{1, {100, 200}}, {2, {200, 200}}});
        pad.later(0.02);
        pad.move({{1, c.a}, {2, c.b}});
        EXPECT_EQ(pad.described(), c.expected);
    }
}

// A swipe needs more than 10 points of translation. A spread needs a change in mean distance from
// the centroid somewhere above 20. When both qualify, the larger number wins.
TEST(TrackpadEngine, ThreeFingersDecideBetweenSpreadAndSwipe)
{
    struct Case {
        const char *name;
        double outward, shift;   // outer fingers move apart by `outward` each; all shift right by `shift`
        QStringList expected;
        std::vector<HapticRequest> haptics;
    };
    const auto soft = HapticRequest::impact(Style::soft, 0.5);
    // The fingers start 50, 0 and 50 points from the centroid, a mean of 33.3. Moving the outer
    // two by 35 makes it 170 / 3 = 56.7, a change of 23.3 and a scale of 1.7; moving them by 30
    // changes it by exactly 20. Only the swipe rows expect a haptic.
    const Case cases[] = {
        {"translation 10 is not enough", 0, 10, {"touchDown"}, {}},
        {"translation 11 swipes, with the soft tick", 0, 11, {"touchDown", "swipe(3,11,0,began)"}, {soft}},
        {"spread change 20 is not enough", 30, 0, {"touchDown"}, {}},
        {"spread change 23.3 spreads", 35, 0, {"touchDown", "pinch(3,1.7,began)"}, {}},
        {"spread change 23.3 beats a translation of 20", 35, 20, {"touchDown", "pinch(3,1.7,began)"}, {}},
        {"a translation of 25 beats spread change 23.3", 35, 25, {"touchDown", "swipe(3,25,0,began)"}, {soft}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Pad pad;
        pad.down({{1, {100, 100}}, {2, {150, 100}}, {3, {200, 100}}});
        pad.later(0.02);
        pad.move({{1, {100 - c.outward + c.shift, 100}}, {2, {150 + c.shift, 100}}, {3, {200 + c.outward + c.shift, 100}}});
        EXPECT_EQ(pad.described(), c.expected);
        EXPECT_EQ(pad.impacts(), c.haptics);
    }
}

// Covers what happens when the number of fingers changes in mid-gesture: a message that ends the
// old gesture, then either silence until the fingers are gone or a new decision from a fresh base.
TEST(TrackpadEngine, MultiFingerGesturesEndWhenAFingerLifts)
{
    runTable(
        {
            {"lifting one of a swipe's fingers ends it and ignores the rest",
             [](Pad &p) {
                 p.down({{1, {100, 100}}, {2, {150, 100}}, {3, {200, 100}}});
                 p.slide({1, 2, 3}, {6, 0}, 2, 0.01);
                 // The fingers left stand at 112 and 162, so their centroid is 137 against a base
                 // of 150. This end carries -13 instead of the last value sent, 12.
                 p.up({3});   // the remaining fingers' centroid is 25 points left of the base
                 EXPECT_EQ(p.engine.mode().kind, TrackpadEngine::ModeKind::done);
                 p.slide({1, 2}, {0, 40}, 3, 0.01);
                 // A swipe that has ended does not restart, even when a new finger brings the
                 // count back to three.
                 p.down({{4, {300, 300}}});
                 EXPECT_EQ(p.engine.mode().kind, TrackpadEngine::ModeKind::done);
                 p.slide({1, 2, 4}, {0, 40}, 3, 0.01);
                 p.up({1, 2, 4});
             },
             {"touchDown", "swipe(3,12,0,began)", "swipe(3,-13,0,ended)"}},
            {"a swipe cancelled ends with phase cancelled",
             [](Pad &p) {
                 p.down({{1, {100, 100}}, {2, {150, 100}}, {3, {200, 100}}});
                 p.slide({1, 2, 3}, {0, -6}, 3, 0.01);
                 p.cancel({1, 2, 3});
             },
             {"touchDown", "swipe(3,0,-12,began)", "swipe(3,0,-18,changed)", "swipe(3,0,-18,cancelled)"}},
            {"a spread cancelled ends with phase cancelled",
             [](Pad &p) {
                 p.down({{1, {100, 100}}, {2, {200, 100}}, {3, {100, 200}}, {4, {200, 200}}});
                 p.move({{1, {80, 80}}, {2, {220, 80}}, {3, {80, 220}}, {4, {220, 220}}});
                 p.cancel({1, 2, 3, 4});
             },
             {"touchDown", "pinch(4,1.4,began)", "pinch(4,1.4,cancelled)"}},
            {"a pinch cancelled still ends with phase ended",
             [](Pad &p) {
                 p.down({{1, {100, 200}}, {2, {200, 200}}});
                 p.move({{1, {85, 200}}, {2, {215, 200}}});
                 // Two-finger pinches report ended on a cancel too, unlike the spread above,
                 // although both use the pinch message. The host cannot tell a cancelled pinch
                 // from a completed one.
                 p.cancel({1, 2});
             },
             {"touchDown", "pinch(2,1.3,began)", "pinch(2,1.3,ended)"}},
            {"a third finger ends a scroll and opens a three-finger gesture",
             [](Pad &p) {
                 p.down({{1, {100, 100}}, {2, {200, 100}}});
                 p.slide({1, 2}, {0, 6}, 1, 0.01);
                 p.down({{3, {300, 100}}});
                 // The mode carries the finger count along with its kind. The scroll has been
                 // closed by now, and the 12 points that follow are measured from the three
                 // fingers' own base, so the earlier 6 points are not part of the swipe.
                 EXPECT_EQ(p.engine.mode(), (TrackpadEngine::Mode{TrackpadEngine::ModeKind::multiUndecided, 3}));
                 p.slide({1, 2, 3}, {12, 0}, 1, 0.01);
                 p.up({1, 2, 3});
             },
             {"touchDown", "scrollBegan", "scroll(0,10.8)", "scrollEnded(0,0)", "swipe(3,12,0,began)",
              "swipe(3,12,0,ended)"}},
            {"a third finger ends a pinch, measured between the first two",
             [](Pad &p) {
                 p.down({{1, {100, 200}}, {2, {200, 200}}});
                 p.move({{1, {85, 200}}, {2, {215, 200}}});
                 p.move({{1, {75, 200}}, {2, {225, 200}}});
                 // The end of the pinch has to be measured before the new finger counts: fingers 1
                 // and 2 are 150 apart, which gives 1.5.
                 p.down({{3, {150, 300}}});
                 p.up({1, 2, 3});
             },
             {"touchDown", "pinch(2,1.3,began)", "pinch(2,1.5,changed)", "pinch(2,1.5,ended)"}},
            {"after an ended pinch, a finger landing beside the one left opens a new two-finger gesture",
             [](Pad &p) {
                 p.down({{1, {100, 200}}, {2, {200, 200}}});
                 p.move({{1, {85, 200}}, {2, {215, 200}}});
                 p.up({1});
                 EXPECT_EQ(p.engine.mode().kind, TrackpadEngine::ModeKind::done);
                 // A finished pinch is not final in the way a finished swipe is: a finger landing
                 // beside the one left gives a new undecided pair, which here goes on to scroll.
                 p.down({{3, {100, 200}}});
                 EXPECT_EQ(p.engine.mode().kind, TrackpadEngine::ModeKind::twoUndecided);
                 p.slide({2, 3}, {0, 6}, 1, 0.01);
                 p.up({2, 3});
             },
             {"touchDown", "pinch(2,1.3,began)", "pinch(2,1.3,ended)", "scrollBegan", "scroll(0,10.8)",
              "scrollEnded(0,0)"}},
            {"a fourth finger during a swipe keeps it and moves the base",
             [](Pad &p) {
                 p.down({{1, {100, 100}}, {2, {150, 100}}, {3, {200, 100}}});
                 p.slide({1, 2, 3}, {6, 0}, 2, 0.01);
                 p.down({{4, {250, 100}}});
                 // The swipe keeps the count of 3 it began with, and its messages go on saying 3,
                 // although four fingers are down.
                 EXPECT_EQ(p.engine.mode(), (TrackpadEngine::Mode{TrackpadEngine::ModeKind::swipe, 3}));
                 p.slide({1, 2, 3, 4}, {6, 0}, 1, 0.01);
                 // Both the landing and this lift take a new base, so a finger's arrival or
                 // departure causes no jump. The translation starts from zero each time: (6,0)
                 // after the landing and (0,5), not (6,5), after the lift.
                 p.up({4});   // three remain: not fewer than the swipe's three
                 p.slide({1, 2, 3}, {0, 5}, 1, 0.01);
                 p.up({1, 2, 3});
             },
             {"touchDown", "swipe(3,12,0,began)", "swipe(3,6,0,changed)", "swipe(3,0,5,changed)",
              "swipe(3,0,5,ended)"}},
        },
        true);
}

// A pinch, spread or swipe whose remaining fingers cannot measure the gesture ends with the last
// measure the host saw, not a collapse to a scale of 0 or a translation toward the origin.
TEST(TrackpadEngine, EndsThatNoFingerCanMeasureCarryTheLastValueSent)
{
    runTable(
        {
            {"pinch lifted one finger at a time",
             [](Pad &p) {
                 p.down({{1, {100, 200}}, {2, {200, 200}}});
                 p.move({{1, {85, 200}}, {2, {215, 200}}});
                 p.move({{1, {75, 200}}, {2, {225, 200}}});
                 // A single finger has no distance to measure, so the end repeats 1.5. The finger
                 // left behind then moves and lifts without sending anything.
                 p.up({1});
                 p.slide({2}, {30, 0}, 2, 0.01);
                 p.up({2});
             },
             {"touchDown", "pinch(2,1.3,began)", "pinch(2,1.5,changed)", "pinch(2,1.5,ended)"}},
            {"pinch lifted all at once",
             [](Pad &p) {
                 p.down({{1, {100, 200}}, {2, {200, 200}}});
                 p.move({{1, {115, 200}}, {2, {185, 200}}});
                 p.up({1, 2});
             },
             {"touchDown", "pinch(2,0.7,began)", "pinch(2,0.7,ended)"}},
            {"swipe lifted all at once",
             [](Pad &p) {
                 // The fingers start far from the origin so that a wrong end would stand out: with
                 // no finger left, a centroid of (0,0) against the base (450,400) would read as a
                 // translation of (-450,-400).
                 p.down({{1, {400, 400}}, {2, {450, 400}}, {3, {500, 400}}});
                 p.slide({1, 2, 3}, {-7, 3}, 3, 0.01);
                 p.up({1, 2, 3});
             },
             {"touchDown", "swipe(3,-14,6,began)", "swipe(3,-21,9,changed)", "swipe(3,-21,9,ended)"}},
            {"spread lifted down to one finger",
             [](Pad &p) {
                 p.down({{1, {100, 100}}, {2, {200, 100}}, {3, {100, 200}}, {4, {200, 200}}});
                 p.move({{1, {80, 80}}, {2, {220, 80}}, {3, {80, 220}}, {4, {220, 220}}});
                 // One finger is its own centroid, at a mean distance of 0, which would send a
                 // scale of 0. The last value of 1.4 goes out instead.
                 p.up({1, 2, 3});
                 p.up({4});
             },
             {"touchDown", "pinch(4,1.4,began)", "pinch(4,1.4,ended)"}},
            {"spread lifted all at once",
             [](Pad &p) {
                 p.down({{1, {100, 100}}, {2, {200, 100}}, {3, {100, 200}}, {4, {200, 200}}});
                 p.move({{1, {120, 120}}, {2, {180, 120}}, {3, {120, 180}}, {4, {180, 180}}});
                 p.up({1, 2, 3, 4});
             },
             {"touchDown", "pinch(4,0.6,began)", "pinch(4,0.6,ended)"}},
        },
        true);
}

// When a drag's fingers change, the finger left holding it moves the pointer from where it is,
// never by the distance between two fingers.
TEST(TrackpadEngine, DragContinuesSmoothlyWhenItsFingersChange)
{
    struct Case {
        const char *name;
        // The ids of the finger that lifts first and the one that goes on holding the drag.
        std::int64_t lifted, staying;
    };
    const Case cases[] = {
        {"the finger that started the drag lifts", 1, 2},
        {"the second finger lifts after both moved", 2, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Pad pad;
        pad.down({{1, {100, 100}}});
        pad.later(0.35);
        pad.slide({1}, {10, 0}, 2, 0.01);
        pad.down({{2, {300, 100}}});
        // Both fingers move 100 points down in silence. The engine still has to follow their
        // places and times, or the next single-finger move would make up for this distance.
        pad.slide({1, 2}, {0, 50}, 2, 0.01);   // two fingers: nothing sent, but both moved
        pad.up({c.lifted});
        const auto before = pad.sentOf<Msg::Move>().size();
        pad.slide({c.staying}, {2, 0}, 1, 0.01);
        const auto moves = pad.sentOf<Msg::Move>();
        ASSERT_EQ(moves.size(), before + 1);
        // 2 points in 0.01 s is 200 points/s, a dx of about 1.74. This also pins the time:
        // measured from the last move that was sent, the gap would be longer and the factor
        // smaller. The dy of 0 shows that the silent 100 points are not made up.
        EXPECT_NEAR(moves.back().dx, 2 * (std::pow(200.0 / 520, 1.2) + 0.55), 1e-6);
        EXPECT_DOUBLE_EQ(moves.back().dy, 0);
        pad.up({c.staying});
        EXPECT_EQ(pad.names().back(), u"button"_qs);
        // One press and one release: changing fingers in the middle of the drag does not touch the
        // button.
        EXPECT_EQ(pad.sentOf<Msg::Button>().size(), 2u);
    }
}

// Plays a tap, a drag and a swipe in a row under three option sets. The options may only silence
// their own output, so the expected messages are the same in each case.
TEST(TrackpadEngine, HapticsGlowsAndRippleFollowTheOptions)
{
    struct Case {
        const char *name;
        bool haptics, showTouches;
    };
    const Case cases[] = {{"all on", true, true}, {"haptics off", false, true}, {"touches hidden", true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Pad pad;
        pad.engine.options.haptics = c.haptics;
        pad.engine.options.showTouches = c.showTouches;
        pad.down({{1, {100, 100}}});
        // Sent in the same instant as the landing, so the 1/240 s floor applies: 2 points count as
        // 480 points/s, a factor of about 1.458 and a dx of 2.92.
        pad.move({{1, {102, 100}}});
        pad.up({1});
        pad.down({{1, {100, 100}}});
        pad.later(0.35);
        pad.down({{2, {200, 100}}});
        pad.up({1, 2});
        pad.down({{1, {100, 100}}, {2, {150, 100}}, {3, {200, 100}}});
        pad.slide({1, 2, 3}, {11, 0}, 1, 0.01);
        pad.up({1, 2, 3});

        // Messages never depend on these options.
        EXPECT_EQ(pad.described(),
                  (QStringList{"touchDown", "move(2.92,0)", "click(left)", "touchDown", "button(left,down)",
                               "button(left,up)", "touchDown", "swipe(3,11,0,began)", "swipe(3,11,0,ended)"}));

        if (c.haptics) {
            // One request per recognised gesture, in the order played: rigid for the click, medium
            // for the start of the drag, soft for the swipe. Releasing the button adds none.
            EXPECT_EQ(pad.haptics, (std::vector<HapticRequest>{HapticRequest::impact(Style::rigid, 0.75),
                                                                HapticRequest::impact(Style::medium),
                                                                HapticRequest::impact(Style::soft, 0.5)}));
            // Feedback is prepared ahead of need, so this list is longer than the one of requests
            // fired. The soft style is not prepared at all.
            EXPECT_EQ(pad.prepared,
                      (std::vector<Style>{Style::rigid, Style::medium, Style::rigid, Style::medium, Style::rigid}));
        } else {
            EXPECT_TRUE(pad.haptics.empty());
            EXPECT_TRUE(pad.prepared.empty());
        }

        using namespace TrackpadFeedback;
        // Turns the recorded feedback variants into text, so that order and coordinates can be
        // compared in one list.
        QStringList shown;
        for (const auto &e : pad.shown) {
            if (auto g = std::get_if<AddGlow>(&e))
                shown << u"add %1 %2,%3"_qs.arg(g->touch).arg(g->point.x()).arg(g->point.y());
            else if (auto m = std::get_if<MoveGlow>(&e))
                shown << u"move %1 %2,%3"_qs.arg(m->touch).arg(m->point.x()).arg(m->point.y());
            else if (auto f = std::get_if<FadeGlow>(&e))
                shown << u"fade %1"_qs.arg(f->touch);
            else if (std::holds_alternative<DragLook>(e))
                shown << u"drag look"_qs;
            else if (auto r = std::get_if<Ripple>(&e))
                shown << u"ripple %1,%2"_qs.arg(r->point.x()).arg(r->point.y());
        }
        if (c.showTouches) {
            // The ripple belongs to the click and appears where the finger was last, at 102 rather
            // than where it landed. The drag and the swipe end with fades only.
            EXPECT_EQ(shown, (QStringList{"add 1 100,100", "move 1 102,100", "fade 1", "ripple 102,100",
                                          "add 1 100,100", "drag look", "add 2 200,100", "fade 1", "fade 2",
                                          "add 1 100,100", "add 2 150,100", "add 3 200,100", "move 1 111,100",
                                          "move 2 161,100", "move 3 211,100", "fade 1", "fade 2", "fade 3"}));
        } else {
            // The drag look is still announced; with no glows it restyles nothing.
            EXPECT_EQ(shown, (QStringList{"drag look"}));
        }
    }
}

// The first-touch and fast-touches callbacks follow the gesture as a whole: they fire when the
// first finger lands and when the last one leaves, by lift or by cancel.
TEST(TrackpadEngine, GestureLifecycleCallbacks)
{
    Pad pad;
    pad.down({{1, {100, 100}}});
    EXPECT_EQ(pad.firstTouches, 1);
    EXPECT_EQ(pad.fastTouches, std::vector<bool>{true});
    EXPECT_TRUE(pad.engine.isFastTouches());
    pad.down({{2, {200, 100}}});
    // One finger stays down throughout these changes, so the gesture never ends and the next
    // landing is not a first touch.
    pad.up({1});
    pad.down({{3, {150, 150}}});
    EXPECT_EQ(pad.firstTouches, 1);   // once per gesture, not per finger
    EXPECT_EQ(pad.fastTouches, std::vector<bool>{true});
    pad.up({2, 3});
    EXPECT_EQ(pad.fastTouches, (std::vector<bool>{true, false}));
    EXPECT_FALSE(pad.engine.isFastTouches());
    pad.down({{1, {100, 100}}});
    pad.cancel({1});
    EXPECT_EQ(pad.firstTouches, 2);
    EXPECT_EQ(pad.fastTouches, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(pad.names().count(u"touchDown"_qs), 2);

    // Only one-finger pointer events are counted.
    Pad counted;
    counted.down({{1, {100, 100}}, {2, {200, 100}}});
    counted.slide({1, 2}, {0, 10}, 3, 0.01);
    counted.up({1, 2});
    counted.down({{1, {100, 100}}});
    counted.slide({1}, {0, 10}, 3, 0.01);
    // The three two-finger moves add nothing, so only the three single-finger moves are left, with
    // one sample each.
    EXPECT_EQ(counted.statEvents, 3);
    EXPECT_EQ(counted.statSamples, 3);
}

// Touch events may name fingers the engine does not know. Those must not change the finger count,
// the travel or the counters, nor cause any message.
TEST(TrackpadEngine, TouchesItNeverSawLandAreIgnored)
{
    Pad pad;
    pad.down({{1, {100, 100}}});
    pad.later(0.05);
    // Finger 7 never landed. Treating its move as the pointer's would send a jump and use up the
    // travel allowed for the tap.
    pad.move({{7, {150, 100}}});   // a stranger moves
    pad.up({1});
    pad.up({7});                    // and lifts after the click: no second click
    pad.move({{1, {120, 100}}});    // a lifted finger moving again
    pad.down({{1, {100, 100}}});
    // The repeated landing keeps the first one's state: the mode stays pointer instead of becoming
    // a two-finger gesture, and no second touchDown is sent.
    pad.down({{1, {110, 100}}});    // landing twice is landing once
    EXPECT_EQ(pad.engine.fingersDown(), 1);
    EXPECT_EQ(pad.engine.mode().kind, TrackpadEngine::ModeKind::pointer);
    pad.up({1});
    EXPECT_EQ(pad.described(), (QStringList{"touchDown", "click(left)", "touchDown", "click(left)"}));
    EXPECT_EQ(pad.statEvents, 0);
}

// Calls the engine the way an owner without an event object does, with the touches alone. The
// manual clock is moved along with the touch timestamps, so the deadline and the tap time can be
// predicted.
TEST(TrackpadEngine, WithoutAnEventTheMediaClockGivesTheTime)
{
    MediaClock::Manual clock(500);
    TrackpadEngine engine;
    std::vector<RemoteMessage> sent;
    engine.send = [&](const RemoteMessage &m) { sent.push_back(m); };
    std::vector<Touch> one(1);
    one[0].id = 1;
    one[0].location = {10, 10};
    one[0].timestamp = 500;
    engine.touchesBegan(one);
    ASSERT_TRUE(engine.holdDeadline());
    EXPECT_DOUBLE_EQ(*engine.holdDeadline(), 500.35);
    clock.set(500.1);
    // Coalesced samples belong to an event; without one the touch is its only sample.
    one[0].location = {14, 10};
    one[0].previousLocation = QPointF(10, 10);
    one[0].timestamp = 500.1;
    // Two samples are attached, but with no event passed they must be ignored: one move is
    // expected, where reading them would give two.
    one[0].coalesced = {{{11, 10}, {10, 10}, 500.05}, {{14, 10}, {11, 10}, 500.1}};
    engine.touchesMoved(one);
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const auto &m) { return std::holds_alternative<Msg::Move>(m); }), 1);
    clock.set(500.2);
    // The touch has travelled 4 points and lasted 0.2 s, within both tap limits, so the last
    // message is a click.
    engine.touchesEnded(one);
    EXPECT_TRUE(std::holds_alternative<Msg::Click>(sent.back()));
}
