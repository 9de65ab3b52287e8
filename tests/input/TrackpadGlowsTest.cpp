/*
 * Checks glows, ripples and event time mapping with times passed in by hand, so nothing depends on
 * a window or a real clock. The glow tests apply feedback events with a time and a reduce-motion
 * flag, then ask for the sprite at a chosen moment; prune drops what has finished and tells
 * whether anything is left. The EventClock tests feed pairs of stamp and arrival in order, because
 * each result depends on the pairs before it.
 */
#include "Kelvor/input/EventClock.h"
#include "Kelvor/input/TrackpadGlows.h"

#include <gtest/gtest.h>

using namespace TrackpadFeedback;

TEST(TrackpadGlows, GlowsFadeInFollowTheFingerAndFadeOutShrinking)
{
    TrackpadGlows g;
    g.apply(AddGlow{1, {10, 10}}, 0, false);
    g.apply(MoveGlow{1, {20, 30}}, 0.1, false);
    ASSERT_EQ(g.glows().size(), 1u);
    auto sprite = TrackpadGlows::sprite(g.glows()[0], 0.1);
    EXPECT_EQ(sprite.point, QPointF(20, 30));
    // Counted from the add at 0, not from the move: 0.1 / 0.25 = 0.4.
    EXPECT_NEAR(sprite.opacity, 0.4, 1e-9);   // a quarter second to fade in
    EXPECT_DOUBLE_EQ(TrackpadGlows::sprite(g.glows()[0], 1.0).opacity, 1);

    g.apply(FadeGlow{1}, 1.0, false);
    g.apply(MoveGlow{1, {90, 90}}, 1.05, false);   // a lifted finger's glow stays where it lifted
    sprite = TrackpadGlows::sprite(g.glows()[0], 1.125);
    EXPECT_EQ(sprite.point, QPointF(20, 30));
    // 0.125 s after the lift is half of the fade, so half the opacity is left.
    EXPECT_NEAR(sprite.opacity, 0.5, 1e-9);
    EXPECT_NEAR(sprite.scale, 0.85, 1e-9);
    EXPECT_TRUE(g.prune(1.24));
    EXPECT_FALSE(g.prune(1.25));                   // gone 0.25 s after the lift
    EXPECT_TRUE(g.glows().empty());
}

TEST(TrackpadGlows, AGlowLiftedWhileFadingInFadesFromWhereItGot)
{
    TrackpadGlows g;
    g.apply(AddGlow{1, {0, 0}}, 0, false);
    g.apply(FadeGlow{1}, 0.05, false);
    EXPECT_NEAR(TrackpadGlows::sprite(g.glows()[0], 0.05).opacity, 0.2, 1e-9);
    // The lift came at 0.05 / 0.25 = 0.2 opacity; half a fade later, half of that remains.
    EXPECT_NEAR(TrackpadGlows::sprite(g.glows()[0], 0.175).opacity, 0.1, 1e-9);
}

TEST(TrackpadGlows, DragLookTakesOnlyTheGlowsThere)
{
    TrackpadGlows g;
    g.apply(AddGlow{1, {0, 0}}, 0, false);
    g.apply(DragLook{}, 0.35, false);
    g.apply(AddGlow{2, {5, 5}}, 0.4, false);
    ASSERT_EQ(g.glows().size(), 2u);
    EXPECT_EQ(g.glows()[0].look, TrackpadGlows::Look::drag);
    EXPECT_EQ(g.glows()[1].look, TrackpadGlows::Look::normal);
    EXPECT_EQ(TrackpadGlows::stops(TrackpadGlows::Look::drag).at0, 0.55);
    EXPECT_EQ(TrackpadGlows::stops(TrackpadGlows::Look::normal).at45, 0.08);
}

TEST(TrackpadGlows, RippleGrowsAndFadesWithEaseOut)
{
    TrackpadGlows g;
    g.apply(Ripple{{40, 40}}, 1.0, true);
    EXPECT_TRUE(g.ripples().empty());   // reduce motion
    g.apply(Ripple{{40, 40}}, 1.0, false);
    ASSERT_EQ(g.ripples().size(), 1u);
    const auto start = TrackpadGlows::sprite(g.ripples()[0], 1.0);
    EXPECT_NEAR(start.scale, 0.4, 1e-6);
    EXPECT_NEAR(start.opacity, 1, 1e-6);
    // 0.19 s is half of the ripple's 0.38 s.
    const auto half = TrackpadGlows::sprite(g.ripples()[0], 1.19);
    EXPECT_GT(half.scale, 0.95);          // ease-out: past the linear midpoint of 0.95 at half time
    EXPECT_LT(half.opacity, 0.5);
    const auto end = TrackpadGlows::sprite(g.ripples()[0], 1.38);
    EXPECT_NEAR(end.scale, 1.5, 1e-6);
    EXPECT_NEAR(end.opacity, 0, 1e-6);
    EXPECT_FALSE(g.prune(1.381));
}

TEST(EventClock, PutsEventStampsOnTheMediaClock)
{
    struct Event { std::uint64_t stampMs; double arrival; double expected; };
    struct Case { const char *name; std::vector<Event> events; };
    // The first pair sets the offset, 100.010 - 5.000 = 95.010 in the first case, so stamp 5016
    // maps to 100.026 although it arrived at 100.030. In the backwards case 4.990 + 95.020 =
    // 100.010 is held at the previous 100.020, and in the last case 104.0 is cut to the arrival.
    const Case cases[] = {
        {"steady delay keeps the event spacing",
         {{5000, 100.010, 100.010}, {5008, 100.018, 100.018}, {5016, 100.030, 100.026}}},
        {"a later, quicker delivery shortens the offset",
         {{5000, 100.020, 100.020}, {5010, 100.025, 100.025}}},
        {"never runs backwards",
         {{5000, 100.020, 100.020}, {4990, 100.021, 100.020}}},
        {"no stamp: the arrival",
         {{0, 100.5, 100.5}, {0, 100.6, 100.6}}},
        {"a stamp after arrival cannot put the event in the future",
         {{5000, 100.0, 100.0}, {9000, 100.1, 100.1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EventClock clock;
        for (const auto &e : c.events)
            EXPECT_NEAR(clock.map(e.stampMs, e.arrival), e.expected, 1e-9);
    }
}

TEST(EventClock, EachGestureLearnsItsOwnOffset)
{
    EventClock clock;
    EXPECT_NEAR(clock.map(5000, 100.0), 100.0, 1e-9);
    clock.restart();
    // Another device, another time base, stamped far behind the first.
    EXPECT_NEAR(clock.map(10, 200.0), 200.0, 1e-9);
    // The restart made the offset 200.0 - 0.010 = 199.990, so 0.020 maps to 200.010. The first
    // gesture's 95.0 would land nowhere near it.
    EXPECT_NEAR(clock.map(20, 200.02), 200.01, 1e-9);
}
