/*
 * Turns a widget button's action into what is shown for it and what is sent for it. The enum value
 * indexes the display rows and the raw names are listed in the same order, so both tables must
 * follow the declaration order of RemoteAction. Labels choose a column by platform and fall back
 * to the title, while message() maps each action to one key or shortcut without looking at the
 * platform.
 */
#include "KelvorWidgets/RemoteAction.h"

#include "Kelvor/core/RawValues.h"

#include <array>

namespace {

constexpr auto actionNames = rawValues<RemoteAction>(
    "playPause", "next", "previous", "volumeUp", "volumeDown", "mute", "missionControl", "spaceLeft", "spaceRight",
    "lock", "screenshot", "search", "appSwitcher", "brightnessUp", "brightnessDown");

struct ActionRow {
    const char *title;
    const char *symbol;
    const char *macLabel;       // nullptr: the title
    const char *windowsLabel;   // nullptr: the title
};

// Rows are matched to actions by position alone: one inserted out of order shifts the texts of the
// actions after it. The array takes its size from actionNames, so a surplus row does not compile,
// while a lacking one leaves null pointers at the end.
constexpr std::array<ActionRow, actionNames.size()> rows{{
    {"Redare / pauză", "playpause.fill", nullptr, nullptr},
    {"Piesa următoare", "forward.fill", nullptr, nullptr},
    {"Piesa anterioară", "backward.fill", nullptr, nullptr},
    {"Volum mai mare", "speaker.plus.fill", nullptr, nullptr},
    {"Volum mai mic", "speaker.minus.fill", nullptr, nullptr},
    {"Fără sunet", "speaker.slash.fill", nullptr, nullptr},
    {"Toate ferestrele", "rectangle.3.group", "Mission Ctrl", "Task View"},
    {"Desktop stânga", "arrow.left.square", "Desktop ←", "Desktop ←"},
    {"Desktop dreapta", "arrow.right.square", "Desktop →", "Desktop →"},
    {"Blochează ecranul", "lock.fill", "Blochează", "Blochează"},
    {"Captură de ecran", "camera.viewfinder", "Captură", "Captură"},
    {"Căutare", "magnifyingglass", "Spotlight", "Căutare"},
    {"Comută aplicația", "square.on.square", "Comută app", "Comută app"},
    {"Luminozitate mai mare", "sun.max.fill", nullptr, nullptr},
    {"Luminozitate mai mică", "sun.min.fill", nullptr, nullptr},
}};

// Expects a declared case, as the value is the index itself: next is 1 and gives the row "Piesa
// următoare".
const ActionRow &row(RemoteAction action)
{
    return rows[size_t(action)];
}

Msg::Key plainKey(SpecialKey key)
{
    return Msg::Key{key, KeyModifiers()};
}

} // namespace

QString toRaw(RemoteAction action)
{
    return actionNames.text(action);
}

std::optional<RemoteAction> remoteActionFromRaw(QStringView raw)
{
    return actionNames.find(raw);
}

const std::vector<RemoteAction> &allRemoteActions()
{
    return allCasesOf<actionNames>();
}

namespace RemoteActions {

QString title(RemoteAction action)
{
    return QString::fromUtf8(row(action).title);
}

QString symbol(RemoteAction action)
{
    return QString::fromUtf8(row(action).symbol);
}

QString shortLabel(RemoteAction action, HostPlatform platform)
{
    // For missionControl this gives "Task View" on Windows and "Mission Ctrl" on any other
    // platform. volumeUp has no short label in either column, so both get its title, "Volum mai
    // mare".
    const char *label = platform == HostPlatform::windows ? row(action).windowsLabel : row(action).macLabel;
    return label ? QString::fromUtf8(label) : title(action);
}

RemoteMessage message(RemoteAction action)
{
    using K = KeyModifiers;
    // Most actions have a special key of their own and go out without modifiers. Lock, screenshot
    // and search are sent as character shortcuts, and appSwitcher as Tab with command. There is no
    // default label, so a compiler that warns about unhandled enum values can point out a new
    // action.
    switch (action) {
    case RemoteAction::playPause: return plainKey(SpecialKey::playPause);
    case RemoteAction::next: return plainKey(SpecialKey::next);
    case RemoteAction::previous: return plainKey(SpecialKey::previous);
    case RemoteAction::volumeUp: return plainKey(SpecialKey::volumeUp);
    case RemoteAction::volumeDown: return plainKey(SpecialKey::volumeDown);
    case RemoteAction::mute: return plainKey(SpecialKey::mute);
    case RemoteAction::missionControl: return plainKey(SpecialKey::missionControl);
    case RemoteAction::spaceLeft: return plainKey(SpecialKey::spaceLeft);
    case RemoteAction::spaceRight: return plainKey(SpecialKey::spaceRight);
    case RemoteAction::lock: return Msg::Shortcut{u"q"_qs, K{K::command, K::control}};
    case RemoteAction::screenshot: return Msg::Shortcut{u"4"_qs, K{K::command, K::shift}};
    case RemoteAction::search: return Msg::Shortcut{u" "_qs, K{K::command}};
    case RemoteAction::appSwitcher: return Msg::Key{SpecialKey::tab, K{K::command}};
    case RemoteAction::brightnessUp: return plainKey(SpecialKey::brightnessUp);
    case RemoteAction::brightnessDown: return plainKey(SpecialKey::brightnessDown);
    }
    // Reached only by a value outside the enum, since each declared case returns above.
    return plainKey(SpecialKey::playPause);
}

} // namespace RemoteActions
