/*
 * Holds the tables behind the dock's panels and the rule that decides which panel is visible. The
 * shortcut and TV tables are built on first use and returned by reference, while the media keys
 * are built per call because their number varies. Dock uses the same functions to list a panel and
 * to resolve a tapped index, so the order of the entries is part of the contract.
 */
#include "Kelvor/input/DockPanels.h"

#include <array>

namespace {

constexpr KeyModifiers none{};
constexpr KeyModifiers command{KeyModifiers::command};
constexpr KeyModifiers commandControl{KeyModifiers::command, KeyModifiers::control};
constexpr KeyModifiers commandShift{KeyModifiers::command, KeyModifiers::shift};

// Wraps a special key as a message; without a second argument it carries no modifiers.
RemoteMessage key(SpecialKey k, KeyModifiers modifiers = none)
{
    return Msg::Key{k, modifiers};
}

// Used for chords on a printed character, as opposed to a special key such as tab, which goes
// through key() even with a modifier.
RemoteMessage chord(const QString &character, KeyModifiers modifiers)
{
    return Msg::Shortcut{character, modifiers};
}

} // namespace

namespace DockPanels {

QString toRaw(Shown shown)
{
    // Indexed by the value of Shown, so the four names must stay in the enumerator order.
    static const std::array names{QString(), u"shortcuts"_qs, u"media"_qs, u"tvRemote"_qs};
    return names[std::size_t(shown)];
}

// The keyboard only hides the panel; the stored value is not touched. With shortcuts stored and a
// TV selected the result is tvRemote, while media stays media on every device.
Shown shown(std::optional<DockPanel> panel, bool keyboardOn, bool isTV)
{
    if (!panel || keyboardOn)
        return Shown::none;
    if (*panel == DockPanel::media)
        return Shown::media;
    return isTV ? Shown::tvRemote : Shown::shortcuts;
}

const std::vector<ShortcutRow> &macRows()
{
    // A function-local static lives until the program ends, so callers may keep references to
    // rows.
    static const std::vector<ShortcutRow> rows{
        {u"rectangle.3.group"_qs, u"Mission Control"_qs, key(SpecialKey::missionControl)},
        {u"rectangle.stack"_qs, u"Ferestre app"_qs, key(SpecialKey::appExpose)},
        {u"arrow.left.square"_qs, u"Desktop stânga"_qs, key(SpecialKey::spaceLeft)},
        {u"arrow.right.square"_qs, u"Desktop dreapta"_qs, key(SpecialKey::spaceRight)},
        {u"magnifyingglass"_qs, u"Spotlight"_qs, chord(u" "_qs, command)},
        {u"square.on.square"_qs, u"Comută app"_qs, key(SpecialKey::tab, command)},
        {u"xmark.square"_qs, u"Închide"_qs, chord(u"w"_qs, command)},
        {u"lock"_qs, u"Blochează"_qs, chord(u"q"_qs, commandControl)},
        {u"doc.on.doc"_qs, u"Copiază"_qs, chord(u"c"_qs, command)},
        {u"doc.on.clipboard"_qs, u"Lipește"_qs, chord(u"v"_qs, command)},
        {u"arrow.uturn.backward"_qs, u"Anulează"_qs, chord(u"z"_qs, command)},
        {u"camera.viewfinder"_qs, u"Captură"_qs, chord(u"4"_qs, commandShift)},
    };
    return rows;
}

// The same Mac-style chords and keys: the host decides what each does on Windows, and the labels
// name what it does there.
const std::vector<ShortcutRow> &windowsRows()
{
    // Apart from labels and icons, two entries differ from the Mac table: the second sends
    // command+a in place of appExpose, and the closing row sends command+q in place of command+w.
    static const std::vector<ShortcutRow> rows{
        {u"rectangle.split.3x1"_qs, u"Task View"_qs, key(SpecialKey::missionControl)},
        {u"checklist"_qs, u"Selectează tot"_qs, chord(u"a"_qs, command)},
        {u"arrow.left.square"_qs, u"Desktop ←"_qs, key(SpecialKey::spaceLeft)},
        {u"arrow.right.square"_qs, u"Desktop →"_qs, key(SpecialKey::spaceRight)},
        {u"magnifyingglass"_qs, u"Căutare"_qs, chord(u" "_qs, command)},
        {u"square.on.square"_qs, u"Alt+Tab"_qs, key(SpecialKey::tab, command)},
        {u"xmark.square"_qs, u"Alt+F4"_qs, chord(u"q"_qs, command)},
        {u"lock"_qs, u"Win+L"_qs, chord(u"q"_qs, commandControl)},
        {u"doc.on.doc"_qs, u"Copiază"_qs, chord(u"c"_qs, command)},
        {u"doc.on.clipboard"_qs, u"Lipește"_qs, chord(u"v"_qs, command)},
        {u"arrow.uturn.backward"_qs, u"Anulează"_qs, chord(u"z"_qs, command)},
        {u"scissors"_qs, u"Decupare"_qs, chord(u"4"_qs, commandShift)},
    };
    return rows;
}

// Both the list on screen and the tap must come through here with the same platform, since one
// index can mean different messages in the two tables.
const std::vector<ShortcutRow> &shortcutRows(HostPlatform platform)
{
    return platform == HostPlatform::windows ? windowsRows() : macRows();
}

// The brightness keys are appended last, so the indices of the first six are the same with or
// without them.
std::vector<MediaKey> mediaKeys(bool brightness)
{
    std::vector<MediaKey> keys{
        {u"backward.fill"_qs, u"Anterior"_qs, SpecialKey::previous, 1},
        {u"playpause.fill"_qs, u"Redare / pauză"_qs, SpecialKey::playPause, 1},
        {u"forward.fill"_qs, u"Următor"_qs, SpecialKey::next, 1},
        {u"speaker.minus"_qs, u"Volum mai mic"_qs, SpecialKey::volumeDown, 2},
        {u"speaker.slash"_qs, u"Fără sunet"_qs, SpecialKey::mute, 2},
        {u"speaker.plus"_qs, u"Volum mai mare"_qs, SpecialKey::volumeUp, 2},
    };
    if (brightness) {
        keys.push_back({u"sun.min"_qs, u"Luminozitate mai mică"_qs, SpecialKey::brightnessDown, 3});
        keys.push_back({u"sun.max"_qs, u"Luminozitate mai mare"_qs, SpecialKey::brightnessUp, 3});
    }
    return keys;
}

const std::vector<TVPanelKey> &tvRemoteKeys()
{
    // OK is the one key with a text face. It has no separate label because the face already says
    // it.
    static const std::vector<TVPanelKey> keys{
        {u"chevron.up"_qs, {}, u"Sus"_qs, TVKey::up},
        {u"chevron.left"_qs, {}, u"Stânga"_qs, TVKey::left},
        {{}, u"OK"_qs, {}, TVKey::ok},
        {u"chevron.right"_qs, {}, u"Dreapta"_qs, TVKey::right},
        {u"chevron.down"_qs, {}, u"Jos"_qs, TVKey::down},
        {u"arrow.uturn.backward"_qs, {}, u"Înapoi"_qs, TVKey::back},
        {u"house"_qs, {}, u"Acasă"_qs, TVKey::home},
        {u"line.3.horizontal"_qs, {}, u"Meniu"_qs, TVKey::menu},
        {u"power"_qs, {}, u"Pornit / oprit"_qs, TVKey::power},
    };
    return keys;
}

} // namespace DockPanels
