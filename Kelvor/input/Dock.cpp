/*
 * Turns the state of the client and the main screen into the dock's buttons, keys and panel
 * contents, and turns taps on them into messages or screen changes. DockInput::of takes a
 * snapshot, the static builders bar() and keyboardRow() derive lists from it, and the model
 * getters hand those lists to the layout. A tap comes back as an action name or an index and is
 * checked against a list built afresh from the current snapshot. The tap handlers called by the
 * layout require a connected client before they act. Operations that send a key or change the
 * latch end in tick().
 */
#include "Kelvor/input/Dock.h"

#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/input/DockScreen.h"
#include "Kelvor/input/DockPanels.h"
#include "platform/Haptics.h"

#include <algorithm>
#include <array>

namespace {

using Action = DockButton::Action;

// Indexed by the enumerator's value, so the order must follow DockButton::Action. The assertion
// below compares counts only: a missing name stops the build, two swapped names do not.
constexpr std::array actionNames{"keyboard", "shortcuts", "tvRemote", "arrows", "media", "apps", "screen", "settings"};
static_assert(actionNames.size() == std::size_t(Action::settings) + 1);

// The highlight is derived from the latched set each time the row is built, so the cap holds no
// latch state of its own.
KeyCap modifierKey(const QString &face, const QString &label, std::uint8_t member, KeyModifiers latched)
{
    KeyCap key;
    key.text = face;
    key.label = label;
    key.action = KeyCap::Action::toggleModifier;
    key.modifier = KeyModifiers{member};
    key.highlighted = latched.contains(key.modifier);
    return key;
}

// Callers pass either a text face or a symbol and leave the other empty.
KeyCap specialKey(const QString &face, const QString &symbol, const QString &label, SpecialKey special)
{
    KeyCap key;
    key.text = face;
    key.symbol = symbol;
    key.label = label;
    key.action = KeyCap::Action::sendKey;
    key.key = special;
    return key;
}

// Carries only what is drawn. What the key does stays on this side and is found again by its index
// in tapKey().
QVariantMap keyModel(const KeyCap &key)
{
    return {{u"text"_qs, key.text}, {u"symbol"_qs, key.symbol}, {u"label"_qs, key.label},
            {u"highlighted"_qs, key.highlighted}};
}

} // namespace

QString toRaw(DockButton::Action action)
{
    return QString::fromLatin1(actionNames[std::size_t(action)]);
}

// The match is exact, including case. An unknown name gives nullopt, which tapButton() ignores.
std::optional<DockButton::Action> dockActionFromRaw(QStringView raw)
{
    for (std::size_t i = 0; i < actionNames.size(); ++i)
        if (raw == QLatin1StringView(actionNames[i]))
            return Action(i);
    return std::nullopt;
}

// Copies everything the builders need, so they stay static functions that depend on their
// arguments alone.
DockInput DockInput::of(const RemoteClient &client, std::optional<DockPanel> panel)
{
    DockInput input;
    input.connected = std::holds_alternative<RemoteClient::Connected>(client.state());
    using Device = TargetKind::Device;
    const TargetKind kind = client.targetKind();
    input.isTV = kind.device == Device::tv || kind.device == Device::androidTV;
    // The cursor flag counts for an Android TV only; for any other device it is dropped here.
    input.tvCursorReady = kind.device == Device::androidTV && kind.cursorReady;
    // Filled in for every kind of device, but bar() looks at it only for a TV whose cursor is
    // ready.
    input.arrowsMode = client.tvArrowApps().contains(client.tvApp());
    // Any device that is neither a TV nor windows is treated as mac. A TV leaves the platform
    // empty, which also keeps it from getting the screen button by platform.
    if (!input.isTV)
        input.selectedPlatform = kind.device == Device::windows ? HostPlatform::windows : HostPlatform::mac;
    input.screenMode = client.screenMode();
    input.panel = panel;
    return input;
}

Dock::Dock(DockScreen &screen, RemoteClient &client, QObject *parent)
    : QObject(parent), m_screen(screen), m_client(&client)
{
    // The list deduces one member pointer type, so a signal added here must have the same
    // signature as the others. Each one leads to the single changed(), after which every property
    // notified by it is read again.
    for (auto signal : {&RemoteClient::stateChanged, &RemoteClient::selectedIDChanged, &RemoteClient::computersChanged,
                        &RemoteClient::tvsChanged, &RemoteClient::tvCursorReadyChanged, &RemoteClient::tvAppChanged,
                        &RemoteClient::tvArrowAppsChanged, &RemoteClient::screenModeChanged})
        connect(&client, signal, this, &Dock::changed);
}

// A connected Mac outside screen mode gets keyboard, shortcuts, media, apps, screen and settings;
// an Android TV with its cursor ready gets keyboard, tvRemote, arrows, media and settings.
// tapButton() also uses this list to decide which actions are acceptable.
std::vector<DockButton> Dock::bar(const DockInput &in)
{
    const bool shortcutsOpen = in.panel == DockPanel::shortcuts;
    std::vector<DockButton> buttons{{Action::keyboard, u"keyboard"_qs, u"Tastatură"_qs, false}};
    if (in.isTV)
        buttons.push_back({Action::tvRemote, u"av.remote"_qs, u"Telecomandă"_qs, shortcutsOpen});
    else
        buttons.push_back({Action::shortcuts, u"command"_qs, u"Scurtături"_qs, shortcutsOpen});
    if (in.isTV && in.tvCursorReady) {
        // The symbol shows the mode in force now, while the label tells what a tap changes it to.
        if (in.arrowsMode)
            buttons.push_back({Action::arrows, u"arrow.up.and.down.and.arrow.left.and.right"_qs,
                             u"Săgeți (atinge pentru cursor)"_qs, true});
        else
            buttons.push_back({Action::arrows, u"cursorarrow"_qs, u"Cursor (atinge pentru săgeți)"_qs, false});
    }
    buttons.push_back({Action::media, u"playpause"_qs, u"Media"_qs, in.panel == DockPanel::media});
    if (!in.isTV)
        buttons.push_back({Action::apps, u"square.grid.2x2"_qs, u"Aplicații"_qs, false});
    // Screen mode can always be left, whatever is selected now.
    if ((in.connected && in.selectedPlatform == HostPlatform::mac) || in.screenMode) {
        // Unlike the arrows button, the symbol here shows where a tap leads: the trackpad while
        // screen mode is on, the Mac's screen while it is off.
        if (in.screenMode)
            buttons.push_back({Action::screen, u"hand.point.up.left"_qs, u"Trackpad"_qs, true});
        else
            buttons.push_back({Action::screen, u"display"_qs, u"Ecranul Mac-ului"_qs, false});
    }
    buttons.push_back({Action::settings, u"gearshape"_qs, u"Setări"_qs, false});
    return buttons;
}

// The position in the result is the key's identity for tapKey(). Windows has five keys before the
// common seven, a Mac four and a TV none, so index 4 is Start, esc or the down arrow respectively.
std::vector<KeyCap> Dock::keyboardRow(const DockInput &in, KeyModifiers latched)
{
    std::vector<KeyCap> keys;
    if (!in.isTV && in.selectedPlatform == HostPlatform::windows) {
        // "Ctrl" latches the bit a Mac calls Command; Windows has no key for Control's own bit.
        keys.push_back(modifierKey(u"Ctrl"_qs, u"Control"_qs, KeyModifiers::command, latched));
        keys.push_back(modifierKey(u"Alt"_qs, u"Alt"_qs, KeyModifiers::option, latched));
        keys.push_back(modifierKey(u"⊞"_qs, u"Tasta Windows"_qs, KeyModifiers::windows, latched));
        keys.push_back(modifierKey(u"⇧"_qs, u"Shift"_qs, KeyModifiers::shift, latched));
        keys.push_back(specialKey(u"Start"_qs, {}, u"Meniul Start"_qs, SpecialKey::start));
    } else if (!in.isTV) {
        keys.push_back(modifierKey(u"⌘"_qs, u"Command"_qs, KeyModifiers::command, latched));
        keys.push_back(modifierKey(u"⌥"_qs, u"Option"_qs, KeyModifiers::option, latched));
        keys.push_back(modifierKey(u"⌃"_qs, u"Control"_qs, KeyModifiers::control, latched));
        keys.push_back(modifierKey(u"⇧"_qs, u"Shift"_qs, KeyModifiers::shift, latched));
    }
    // The common keys come after the modifier group, so adding a modifier shifts all their
    // indices; that is harmless as long as the model and tapKey() both build the row here.
    keys.push_back(specialKey(u"esc"_qs, {}, u"Escape"_qs, SpecialKey::escape));
    keys.push_back(specialKey(u"tab"_qs, {}, u"Tab"_qs, SpecialKey::tab));
    keys.push_back(specialKey({}, u"arrow.left"_qs, u"Săgeată stânga"_qs, SpecialKey::left));
    keys.push_back(specialKey({}, u"arrow.up"_qs, u"Săgeată sus"_qs, SpecialKey::up));
    keys.push_back(specialKey({}, u"arrow.down"_qs, u"Săgeată jos"_qs, SpecialKey::down));
    keys.push_back(specialKey({}, u"arrow.right"_qs, u"Săgeată dreapta"_qs, SpecialKey::right));
    keys.push_back(specialKey({}, u"delete.right"_qs, u"Șterge înainte"_qs, SpecialKey::forwardDelete));
    return keys;
}

KeyCap Dock::hideKey()
{
    KeyCap key;
    key.symbol = u"keyboard.chevron.compact.down"_qs;
    key.label = u"Ascunde tastatura"_qs;
    key.action = KeyCap::Action::hideKeyboard;
    return key;
}

// The client is held by a QPointer, which turns null when the client is destroyed. The default
// snapshot then describes a disconnected dock with no platform, and callers fall back to mac.
DockInput Dock::input() const
{
    return m_client ? DockInput::of(*m_client, m_screen.panel()) : DockInput{};
}

// Looks at the client directly instead of building a whole snapshot; a destroyed client counts as
// disabled.
bool Dock::enabled() const
{
    return m_client && std::holds_alternative<RemoteClient::Connected>(m_client->state());
}

bool Dock::keyboardOn() const
{
    return m_screen.keyboardOn();
}

// ---- operations -------------------------------------------------------------------------------

void Dock::perform(const RemoteMessage &message)
{
    // The message goes out as given: latched modifiers are neither added to it nor cleared by it.
    m_screen.sendInput(message);
    tick();
}

void Dock::pressTVKey(TVKey key)
{
    // Straight to the TV, past the translation of messages; dropped without a TV, but still a tap.
    if (m_client)
        m_client->sendTVCommand(TVCommands::Key{key});
    tick();
}

// A latch lasts for one key. The modifiers must be read into the message before they are cleared:
// with Command latched, tab goes out as tab plus command, and the next key goes out bare.
void Dock::sendKey(SpecialKey key)
{
    m_screen.sendInput(Msg::Key{key, m_screen.modifiers()});
    m_screen.setModifiers({});
    tick();
}

// Works on a copy and stores the whole set back, so several modifiers can be latched together:
// Command then Shift leaves both, and Command again leaves Shift.
void Dock::toggleModifier(KeyModifiers member)
{
    KeyModifiers latched = m_screen.modifiers();
    if (latched.contains(member))
        latched.remove(member);
    else
        latched.insert(member);
    m_screen.setModifiers(latched);
    tick();
}

// The count rises and is announced even when haptics are off, so tapsChanged can be relied on for
// every tick; only the felt impact depends on the setting.
void Dock::tick()
{
    ++m_taps;
    emit tapsChanged();
    if (m_screen.haptics())
        (m_haptics ? *m_haptics : Haptics::shared())
            .play(HapticRequest::impact(HapticRequest::ImpactStyle::soft, tickIntensity));
}

// ---- controls ---------------------------------------------------------------------------------
// A disabled dock takes no tap at all, whatever its items are asked.

void Dock::tapButton(const QString &name)
{
    const auto action = dockActionFromRaw(name);
    if (!action || !enabled())
        return;
    // The layout may still show a button the current state no longer offers. If a TV has just been
    // selected, a late tap on apps finds no such entry and is dropped.
    const auto buttons = bar(input());
    if (std::none_of(buttons.begin(), buttons.end(), [&](const DockButton &b) { return b.action == *action; }))
        return;
    tap(*action);
}

// Assumes tapButton() has already checked the connection and the bar. Most cases only change the
// screen and do not tick.
void Dock::tap(Action action)
{
    const std::optional<DockPanel> panel = m_screen.panel();
    switch (action) {
    case Action::keyboard:
        // An open panel is hidden while the keyboard is up, so without this it would reappear once
        // the keyboard goes down.
        m_screen.setPanel(std::nullopt);
        m_screen.setKeyboardOn(true);
        break;
    case Action::shortcuts:
        // A second tap closes the panel. With media open, the first tap replaces it directly,
        // since only one panel value is kept.
        m_screen.setPanel(panel == DockPanel::shortcuts ? std::nullopt : std::optional(DockPanel::shortcuts));
        break;
    case Action::tvRemote:
        // On a TV this button opens the full remote sheet and closes whatever panel was open.
        m_screen.setPanel(std::nullopt);
        m_screen.setShowTVRemote(true);
        break;
    case Action::arrows:
        if (m_client)
            m_client->toggleTVArrows();
        // The toggle goes to the client without passing through perform(), so the tick has to be
        // given here.
        tick();
        break;
    case Action::media:
        m_screen.setPanel(panel == DockPanel::media ? std::nullopt : std::optional(DockPanel::media));
        break;
    case Action::apps:
        m_screen.setPanel(std::nullopt);
        m_screen.setShowApps(true);
        break;
    case Action::screen:
        m_screen.setPanel(std::nullopt);
        if (m_client)
            m_client->toggleScreen();
        break;
    case Action::settings:
        m_screen.setShowSettings(true);   // the panel stays as it is
        break;
    }
}

void Dock::tapKey(int index)
{
    // Built from the same inputs as keysModel(), so an index from the layout names the same key as
    // long as the state has not changed in between.
    const auto keys = keyboardRow(input(), m_screen.modifiers());
    if (!enabled() || index < 0 || std::size_t(index) >= keys.size())
        return;
    const KeyCap &key = keys[std::size_t(index)];
    // The row holds only modifier and sending keys; the hide key is separate and has its own
    // handler.
    if (key.action == KeyCap::Action::toggleModifier)
        toggleModifier(key.modifier);
    else
        sendKey(key.key);
}

void Dock::tapHideKey()
{
    // The main screen clears the latch when the system keyboard goes.
    if (enabled())
        m_screen.setKeyboardOn(false);
}

void Dock::tapShortcut(int index)
{
    // Must use the same platform fallback as shortcutCellsModel(), or an index would pick a row
    // from the other table.
    const auto &rows = DockPanels::shortcutRows(input().selectedPlatform.value_or(HostPlatform::mac));
    if (enabled() && index >= 0 && std::size_t(index) < rows.size())
        perform(rows[std::size_t(index)].message);
}

void Dock::tapMediaKey(int index)
{
    // A TV gets six keys and a computer eight, so index 6 is brightness down on a computer and out
    // of range on a TV.
    const auto keys = DockPanels::mediaKeys(!input().isTV);
    // Sent with no modifiers, and through perform(), so a latched modifier stays latched for the
    // next keyboard key.
    if (enabled() && index >= 0 && std::size_t(index) < keys.size())
        perform(Msg::Key{keys[std::size_t(index)].key, {}});
}

void Dock::tapTVKey(int index)
{
    // This list does not depend on the device, so the index is stable; index 2, for example, is
    // the OK key.
    const auto &keys = DockPanels::tvRemoteKeys();
    if (enabled() && index >= 0 && std::size_t(index) < keys.size())
        pressTVKey(keys[std::size_t(index)].key);
}

// ---- what the layout binds to -----------------------------------------------------------------

QVariantList Dock::barModel() const
{
    // The action leaves as its raw name and comes back unchanged to tapButton(), so order and gaps
    // in the bar do not matter to a tap.
    QVariantList list;
    for (const DockButton &button : bar(input()))
        list << QVariantMap{{u"action"_qs, toRaw(button.action)}, {u"symbol"_qs, button.symbol},
                            {u"label"_qs, button.label}, {u"selected"_qs, button.selected}};
    return list;
}

QVariantList Dock::keysModel() const
{
    // List order is what ties a drawn key to tapKey().
    QVariantList list;
    for (const KeyCap &key : keyboardRow(input(), m_screen.modifiers()))
        list << keyModel(key);
    return list;
}

QVariantMap Dock::hideKeyModel() const
{
    return keyModel(hideKey());
}

QString Dock::panelModel() const
{
    // Passes through DockPanels::shown(), so the layout sees the panel really on display, not just
    // the one the screen has stored.
    return DockPanels::toRaw(DockPanels::shown(m_screen.panel(), m_screen.keyboardOn(), input().isTV));
}

QVariantList Dock::shortcutCellsModel() const
{
    QVariantList list;
    for (const ShortcutRow &row : DockPanels::shortcutRows(input().selectedPlatform.value_or(HostPlatform::mac)))
        list << QVariantMap{{u"icon"_qs, row.icon}, {u"label"_qs, row.label}};
    return list;
}

QVariantList Dock::mediaKeysModel() const
{
    // Each key carries its row number so the layout can group them; the tap still uses the
    // position in the flat list.
    QVariantList list;
    for (const MediaKey &key : DockPanels::mediaKeys(!input().isTV))
        list << QVariantMap{{u"icon"_qs, key.icon}, {u"label"_qs, key.label}, {u"row"_qs, key.row}};
    return list;
}

QVariantList Dock::tvKeysModel() const
{
    QVariantList list;
    for (const TVPanelKey &key : DockPanels::tvRemoteKeys())
        list << QVariantMap{{u"icon"_qs, key.icon}, {u"text"_qs, key.text}, {u"label"_qs, key.label},
                            {u"key"_qs, toRaw(key.key)}};
    return list;
}
