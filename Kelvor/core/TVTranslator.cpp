/*
 * Maps each incoming message to zero or more TV commands. Moves and scrolls become pointer
 * commands when hasPointer is set; otherwise they add up in travel and scroll, and every full step
 * is spent as an arrow key while the remainder waits for the next message. A touch-down or scroll
 * start clears its accumulator, so it has to arrive before the deltas of its gesture. Other input
 * is translated without memory of earlier messages.
 */
#include "Kelvor/core/TVTranslator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

// Several special keys may share one TV key, but each special key should appear once, as the first
// match wins. The size must equal the number of rows: with fewer rows, the array would end in
// zero-valued pairs that take part in the lookup.
constexpr std::array<std::pair<SpecialKey, TVKey>, 22> specialKeyTable = {{
    {SpecialKey::up, TVKey::up},
    {SpecialKey::down, TVKey::down},
    {SpecialKey::left, TVKey::left},
    {SpecialKey::right, TVKey::right},
    {SpecialKey::returnKey, TVKey::ok},
    {SpecialKey::escape, TVKey::back},
    {SpecialKey::deleteKey, TVKey::deleteKey},
    {SpecialKey::forwardDelete, TVKey::deleteKey},
    {SpecialKey::home, TVKey::home},
    {SpecialKey::tab, TVKey::menu},
    {SpecialKey::volumeUp, TVKey::volumeUp},
    {SpecialKey::volumeDown, TVKey::volumeDown},
    {SpecialKey::mute, TVKey::mute},
    {SpecialKey::playPause, TVKey::playPause},
    {SpecialKey::next, TVKey::next},
    {SpecialKey::previous, TVKey::previous},
    {SpecialKey::sleep, TVKey::powerOff},
    {SpecialKey::shutdown, TVKey::powerOff},
    {SpecialKey::missionControl, TVKey::home},
    {SpecialKey::appExpose, TVKey::menu},
    {SpecialKey::spaceLeft, TVKey::rewind},
    {SpecialKey::spaceRight, TVKey::fastForward},
}};

TVCommand key(TVKey k)
{
    return TVCommands::Key{k};
}

// A NaN added to an accumulator would stay there, and since its comparisons are false, that axis
// would give no keys until the next reset.
bool finite(double dx, double dy)
{
    return std::isfinite(dx) && std::isfinite(dy);
}

// Bounds the work of one message: a travel of 20000 is cut to 7000, which is 100 keys at 70 each.
void clamp(TVTranslator::Pair &pair, double bound)
{
    pair.x = std::clamp(pair.x, -bound, bound);
    pair.y = std::clamp(pair.y, -bound, bound);
}

// Moves the value one step towards zero.
double stepTowardsZero(double value, double step)
{
    return value > 0 ? value - step : value + step;
}

} // namespace

std::optional<TVKey> tvKeyForSpecialKey(SpecialKey special)
{
    for (const auto &[from, to] : specialKeyTable)
        if (from == special)
            return to;
    return std::nullopt;
}

std::vector<TVCommand> TVTranslator::translate(const RemoteMessage &message)
{
    using namespace TVCommands;
    if (const auto *move = std::get_if<Msg::Move>(&message)) {
        // A delta that is not a number or infinite comes from nothing a finger did.
        if (!finite(move->dx, move->dy))
            return {};
        if (hasPointer)
            return {PointerMove{move->dx, move->dy}};
        return arrows(move->dx, move->dy);
    }
    if (const auto *scrolled = std::get_if<Msg::Scroll>(&message)) {
        if (!finite(scrolled->dx, scrolled->dy))
            return {};
        if (hasPointer)
            return {PointerScroll{scrolled->dx, scrolled->dy}};
        return scrollArrows(scrolled->dx, scrolled->dy);
    }
    if (std::holds_alternative<Msg::ScrollBegan>(message)) {
        scroll = {};
        return {};
    }
    if (std::holds_alternative<Msg::TouchDown>(message)) {
        // Without this, 60 left over from the last touch would turn the first 10 of a new one into
        // a key.
        travel = {};
        return {};
    }
    // Two fingers mean back; any other count gives home.
    if (const auto *tap = std::get_if<Msg::Tap>(&message))
        return {key(tap->fingers == 2 ? TVKey::back : TVKey::home)};
    if (const auto *click = std::get_if<Msg::Click>(&message)) {
        switch (click->button) {
        case MouseButton::left:
            return {hasPointer ? TVCommand(PointerClick{}) : key(TVKey::ok)};
        case MouseButton::right:
            return {key(TVKey::back)};
        case MouseButton::middle:
            return {key(TVKey::home)};
        }
        return {};
    }
    if (const auto *button = std::get_if<Msg::Button>(&message)) {
        // Press and release are passed on separately only for the left button of a pointer;
        // without one, only the Click message acts.
        if (hasPointer && button->button == MouseButton::left)
            return {PointerButton{button->down}};
        return {};
    }
    if (const auto *text = std::get_if<Msg::Text>(&message)) {
        // Only a lone newline counts as the OK key; a newline inside longer text is sent as part
        // of that text.
        if (text->text == u"\n")
            return {key(TVKey::ok)};
        return {Text{text->text}};
    }
    if (const auto *special = std::get_if<Msg::Key>(&message)) {
        if (const auto tvKey = tvKeyForSpecialKey(special->key))
            return {key(*tvKey)};
        return {};
    }
    return {};
}

std::vector<TVCommand> TVTranslator::arrows(double dx, double dy)
{
    std::vector<TVCommand> keys;
    // Checked again because this method is public and can be called without going through
    // translate.
    if (!finite(dx, dy))
        return keys;
    travel.x += dx;
    travel.y += dy;
    clamp(travel, travelBound);
    // Travel (150, 80) gives right and leaves (80, 40), then right again and leaves (10, 20),
    // where the loop ends. Each pass takes a full step off the longer axis, so it terminates.
    while (std::abs(travel.x) >= travelStep || std::abs(travel.y) >= travelStep) {
        // Ties go to the horizontal axis; the other axis is halved so a diagonal does not drift.
        if (std::abs(travel.y) <= std::abs(travel.x)) {
            keys.push_back(key(travel.x > 0 ? TVKey::right : TVKey::left));
            travel.x = stepTowardsZero(travel.x, travelStep);
            travel.y /= 2;
        } else {
            keys.push_back(key(travel.y > 0 ? TVKey::down : TVKey::up));
            travel.y = stepTowardsZero(travel.y, travelStep);
            travel.x /= 2;
        }
    }
    return keys;
}

// Expects finite deltas, which translate has checked. Unlike finger travel, the axes are spent
// independently, vertical keys first: a y of 200 gives two ups and leaves 20.
std::vector<TVCommand> TVTranslator::scrollArrows(double dx, double dy)
{
    // Scrolling moves the content, so its keys point the other way than finger travel's.
    std::vector<TVCommand> keys;
    scroll.x += dx;
    scroll.y += dy;
    clamp(scroll, scrollBound);
    for (; scroll.y >= scrollStep; scroll.y -= scrollStep)
        keys.push_back(key(TVKey::up));
    for (; scroll.y <= -scrollStep; scroll.y += scrollStep)
        keys.push_back(key(TVKey::down));
    for (; scroll.x >= scrollStep; scroll.x -= scrollStep)
        keys.push_back(key(TVKey::left));
    for (; scroll.x <= -scrollStep; scroll.x += scrollStep)
        keys.push_back(key(TVKey::right));
    return keys;
}
