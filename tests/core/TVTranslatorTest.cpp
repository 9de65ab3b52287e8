/*
 * Feeds remote messages to a translator and compares the TV commands that come out. Without a
 * pointer, finger travel and scrolling add up in two accumulators until they pay for arrow keys,
 * 70 units a step for travel and 90 for scrolling; with a pointer the deltas pass on unchanged.
 * The accumulators live in the translator between messages, so the tests check the remainder as
 * well as the commands, and each table row starts with a new translator.
 */
#include "Kelvor/core/TVTranslator.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace TVCommands;

// Wraps the key in its command type and returns it as the variant, so the tables can list expected
// keys briefly and compare them directly with what translate returns.
TVCommand k(TVKey key)
{
    return Key{key};
}

// Used for failure messages only. Keys and pointer moves are spelled out; other commands show just
// their index in the variant.
std::string describe(const std::vector<TVCommand> &commands)
{
    std::string out;
    for (const auto &command : commands) {
        if (const auto *key = std::get_if<Key>(&command))
            out += toRaw(key->key).toStdString();
        else if (const auto *move = std::get_if<PointerMove>(&command))
            out += "move(" + std::to_string(move->dx) + "," + std::to_string(move->dy) + ")";
        else
            out += "command#" + std::to_string(command.index());
        out += ' ';
    }
    return out;
}

// Every command the messages give, in order.
std::vector<TVCommand> run(TVTranslator &translator, const std::vector<RemoteMessage> &messages)
{
    // The translator comes in by reference, so what one message leaves over counts towards the
    // next.
    std::vector<TVCommand> commands;
    for (const auto &message : messages)
        for (auto &command : translator.translate(message))
            commands.push_back(command);
    return commands;
}

// Values that are not finite must be dropped before they reach an accumulator: once infinity or
// NaN is added, no later move could bring the sum back to a usable number.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(TVTranslator, FingerTravelWithoutAPointer)
{
    struct Case {
        const char *name;
        std::vector<RemoteMessage> messages;
        std::vector<TVCommand> commands;
        TVTranslator::Pair travel;
    };
    // A step is taken on the axis with the larger travel, horizontal on a tie, and subtracts 70
    // there while halving the other axis. So (100, 100) gives one right, leaving 100 - 70 = 30 and
    // 100 / 2 = 50, both short of another step. Likewise -150 gives two lefts and leaves -10. The
    // halving keeps a slanted swipe from spilling into keys of the other direction.
    const Case cases[] = {
        {"69.9 is short of a step", {Msg::Move{69.9, 0, 0}}, {}, {69.9, 0}},
        {"exactly 70 is a step", {Msg::Move{70, 0, 0}}, {k(TVKey::right)}, {0, 0}},
        {"69.9 then 0.2 reaches it", {Msg::Move{69.9, 0, 0}, Msg::Move{0.2, 0, 0}}, {k(TVKey::right)}, {0.1, 0}},
        {"-150 is two steps left", {Msg::Move{-150, 0, 0}}, {k(TVKey::left), k(TVKey::left)}, {-10, 0}},
        {"a tie goes horizontal and halves y", {Msg::Move{100, 100, 0}}, {k(TVKey::right)}, {30, 50}},
        {"80 down", {Msg::Move{0, 80, 0}}, {k(TVKey::down)}, {0, 10}},
        {"exactly -70 up", {Msg::Move{0, -70, 0}}, {k(TVKey::up)}, {0, 0}},
        {"touch-down starts a new travel", {Msg::Move{40, 0, 0}, Msg::TouchDown{}, Msg::Move{40, 0, 0}}, {}, {40, 0}},
        {"infinite x is ignored", {Msg::Move{30, 0, 0}, Msg::Move{inf, 0, 0}}, {}, {30, 0}},
        {"NaN y is ignored", {Msg::Move{30, 0, 0}, Msg::Move{0, nan, 0}}, {}, {30, 0}},
        {"negative infinity is ignored", {Msg::Move{-inf, -inf, 0}}, {}, {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TVTranslator translator;
        const auto got = run(translator, c.messages);
        EXPECT_EQ(got, c.commands) << describe(got);
        // Compared with a tolerance because sums such as 69.9 + 0.2 - 70 are not exactly 0.1 in
        // binary floating point.
        EXPECT_NEAR(translator.travel.x, c.travel.x, 1e-9);
        EXPECT_NEAR(translator.travel.y, c.travel.y, 1e-9);
    }
}

TEST(TVTranslator, ScrollingWithoutAPointerPointsTheOtherWay)
{
    struct Case {
        const char *name;
        std::vector<RemoteMessage> messages;
        std::vector<TVCommand> commands;
        TVTranslator::Pair scroll;
    };
    // Here the axes are independent: one message can give keys on both, vertical ones first, and a
    // step on one does not halve the other. Content moves against the scroll, so positive y is up
    // and positive x is left. For example 200 gives two ups and leaves 200 - 2 * 90 = 20.
    const Case cases[] = {
        {"89.9 is short of a step", {Msg::Scroll{0, 89.9}}, {}, {0, 89.9}},
        {"exactly 90 down the page is up", {Msg::Scroll{0, 90}}, {k(TVKey::up)}, {0, 0}},
        {"200 is two steps", {Msg::Scroll{0, 200}}, {k(TVKey::up), k(TVKey::up)}, {0, 20}},
        {"vertical before horizontal", {Msg::Scroll{-90, -90}}, {k(TVKey::down), k(TVKey::right)}, {0, 0}},
        {"positive x is left", {Msg::Scroll{95, 0}}, {k(TVKey::left)}, {5, 0}},
        {"scroll start forgets the remainder", {Msg::Scroll{0, 60}, Msg::ScrollBegan{}, Msg::Scroll{0, 60}}, {}, {0, 60}},
        {"infinite scroll is ignored", {Msg::Scroll{0, 60}, Msg::Scroll{0, inf}}, {}, {0, 60}},
        {"NaN scroll is ignored", {Msg::Scroll{nan, 0}}, {}, {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new translator for each row, since a leftover such as 89.9 would turn the next row's
        // first small scroll into a key.
        TVTranslator translator;
        const auto got = run(translator, c.messages);
        EXPECT_EQ(got, c.commands) << describe(got);
        EXPECT_NEAR(translator.scroll.x, c.scroll.x, 1e-9);
        EXPECT_NEAR(translator.scroll.y, c.scroll.y, 1e-9);
    }
}

// A watch float or a broken gesture can deliver absurd deltas: the keys they cost are bounded and
// the accumulators stay usable.
TEST(TVTranslator, AbsurdDeltasCostABoundedNumberOfKeys)
{
    TVTranslator translator;
    // Near 1e30 neighbouring doubles lie far more than 70 apart, so taking off 70 at a time would
    // never change the value. The keys stop at 100 and the rest of the travel is thrown away,
    // which is why it is back at 0 below.
    const auto right = translator.translate(Msg::Move{1e30, 0, 0});
    EXPECT_EQ(right.size(), 100u);
    EXPECT_EQ(right.front(), k(TVKey::right));
    EXPECT_NEAR(translator.travel.x, 0, 1e-9);

    // Runs on the same translator, so it also shows that the cut-off travel did not leak into this
    // move.
    const auto up = translator.translate(Msg::Move{0, -3.4e38, 0});
    EXPECT_EQ(up.size(), 100u);
    EXPECT_EQ(up.back(), k(TVKey::up));

    // The limit holds for each axis, hence 100 ups followed by 100 rights: vertical keys first,
    // and negative x scrolls to the right.
    const auto scrolled = translator.translate(Msg::Scroll{-1e300, 1e300});
    EXPECT_EQ(scrolled.size(), 200u);
    EXPECT_EQ(scrolled.front(), k(TVKey::up));
    EXPECT_EQ(scrolled.back(), k(TVKey::right));

    // Afterwards small moves work as before.
    EXPECT_EQ(translator.translate(Msg::Move{70, 0, 0}), std::vector<TVCommand>{k(TVKey::right)});
}

TEST(TVTranslator, PointerTVsGetPointerCommands)
{
    TVTranslator translator{.hasPointer = true, .travel = {}, .scroll = {}};
    // 300 would be several steps without a pointer, yet it passes through whole as one command and
    // leaves the travel untouched. The third field of the message, 7, has no place in the command.
    EXPECT_EQ(translator.translate(Msg::Move{-2.5, 300, 7}), (std::vector<TVCommand>{PointerMove{-2.5, 300}}));
    EXPECT_EQ(translator.travel, TVTranslator::Pair{});
    EXPECT_EQ(translator.translate(Msg::Scroll{0, 500}), (std::vector<TVCommand>{PointerScroll{0, 500}}));
    EXPECT_EQ(translator.scroll, TVTranslator::Pair{});
    // The check for finite values applies to pointer TVs too, so nothing unusable is sent on to
    // the set.
    EXPECT_TRUE(translator.translate(Msg::Move{inf, 0, 0}).empty());
    EXPECT_TRUE(translator.translate(Msg::Scroll{0, nan}).empty());
}

TEST(TVTranslator, ClicksTapsButtonsTextAndKeys)
{
    struct Case {
        const char *name;
        RemoteMessage message;
        std::vector<TVCommand> withPointer, withoutPointer;
    };
    // Only the left button depends on the pointer: a click is a pointer click or OK, and press and
    // release exist with a pointer only. A tap with two fingers is back, while one or three give
    // home. Text becomes OK only when it is a single line feed; with anything after it, it is
    // typed as it stands.
    const Case cases[] = {
        {"left click", Msg::Click{MouseButton::left}, {PointerClick{}}, {k(TVKey::ok)}},
        {"right click", Msg::Click{MouseButton::right}, {k(TVKey::back)}, {k(TVKey::back)}},
        {"middle click", Msg::Click{MouseButton::middle}, {k(TVKey::home)}, {k(TVKey::home)}},
        {"left button down", Msg::Button{MouseButton::left, true}, {PointerButton{true}}, {}},
        {"left button up", Msg::Button{MouseButton::left, false}, {PointerButton{false}}, {}},
        {"right button", Msg::Button{MouseButton::right, true}, {}, {}},
        {"two-finger tap", Msg::Tap{2}, {k(TVKey::back)}, {k(TVKey::back)}},
        {"three-finger tap", Msg::Tap{3}, {k(TVKey::home)}, {k(TVKey::home)}},
        {"one-finger tap", Msg::Tap{1}, {k(TVKey::home)}, {k(TVKey::home)}},
        {"a lone line feed", Msg::Text{u"\n"_qs}, {k(TVKey::ok)}, {k(TVKey::ok)}},
        {"a line feed and more", Msg::Text{u"\nx"_qs}, {Text{u"\nx"_qs}}, {Text{u"\nx"_qs}}},
        {"text", Msg::Text{u"Bună"_qs}, {Text{u"Bună"_qs}}, {Text{u"Bună"_qs}}},
        {"sleep with modifiers", Msg::Key{SpecialKey::sleep, KeyModifiers{KeyModifiers::command}},
         {k(TVKey::powerOff)}, {k(TVKey::powerOff)}},
        {"return", Msg::Key{SpecialKey::returnKey, {}}, {k(TVKey::ok)}, {k(TVKey::ok)}},
        {"space has no TV key", Msg::Key{SpecialKey::space, {}}, {}, {}},
        {"page up has no TV key", Msg::Key{SpecialKey::pageUp, {}}, {}, {}},
        {"shortcut", Msg::Shortcut{u"q"_qs, {}}, {}, {}},
        {"swipe", Msg::Swipe{3, 40, 0, GesturePhase::changed}, {}, {}},
        {"moveTo", Msg::MoveTo{1, 2, 3}, {}, {}},
        {"keepAlive", Msg::KeepAlive{}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every row runs through both kinds of translator, so a message that ignores the pointer
        // is proved to do so. The second one is default-made, which means no pointer.
        TVTranslator pointer{.hasPointer = true, .travel = {}, .scroll = {}}, arrows;
        EXPECT_EQ(pointer.translate(c.message), c.withPointer);
        EXPECT_EQ(arrows.translate(c.message), c.withoutPointer);
    }
}

TEST(TVTranslator, SpecialKeyTable)
{
    int mapped = 0;
    // Adds one for each key that has a counterpart, over the complete list of special keys.
    for (SpecialKey key : allSpecialKeys())
        mapped += tvKeyForSpecialKey(key).has_value();
    // The total catches a mapping gained or lost on a key that is not named below. Change it
    // together with the table.
    EXPECT_EQ(mapped, 22);
    EXPECT_EQ(tvKeyForSpecialKey(SpecialKey::forwardDelete), TVKey::deleteKey);
    EXPECT_EQ(tvKeyForSpecialKey(SpecialKey::tab), TVKey::menu);
    EXPECT_EQ(tvKeyForSpecialKey(SpecialKey::spaceLeft), TVKey::rewind);
    EXPECT_EQ(tvKeyForSpecialKey(SpecialKey::spaceRight), TVKey::fastForward);
    EXPECT_EQ(tvKeyForSpecialKey(SpecialKey::missionControl), TVKey::home);
    // Keys left without a counterpart on purpose; the translator gives no command for them.
    for (SpecialKey key : {SpecialKey::space, SpecialKey::end, SpecialKey::pageUp, SpecialKey::pageDown,
                           SpecialKey::brightnessUp, SpecialKey::brightnessDown, SpecialKey::start})
        EXPECT_EQ(tvKeyForSpecialKey(key), std::nullopt) << toRaw(key).toStdString();
}

} // namespace
