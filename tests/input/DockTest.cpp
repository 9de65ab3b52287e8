// The dock: its slots for each kind of device, the keyboard row with latched modifiers, the panel
// rule, both shortcut tables and the media keys with the exact message of each button, the TV
// remote's keys straight to the driver, and one tick per key it sends.

#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/TVStore.h"
#include "Kelvor/input/ContentView.h"
#include "Kelvor/input/Dock.h"
#include "Kelvor/input/DockPanels.h"
#include "platform/Haptics.h"

#include "RecordingTVDriver.h"
#include "RemoteClientProbe.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Goes through the app's own encoder, so the expected texts pin the wire format too. A message
// that cannot be encoded gives a readable text that matches no expectation, instead of ending the
// test.
QString json(const RemoteMessage &message)
{
    return QString::fromUtf8(wireEncoder().encode(message).value_or("(not encodable)"));
}

// "action symbol label", with " *" when selected.
QStringList describe(const std::vector<DockButton> &buttons)
{
    QStringList out;
    for (const auto &b : buttons)
        out << toRaw(b.action) + u' ' + b.symbol + u' ' + b.label + (b.selected ? u" *"_qs : QString());
    return out;
}

// Faces (or symbols), with " *" when highlighted.
QStringList describe(const std::vector<KeyCap> &keys)
{
    // A symbol takes the place of the text, so expected rows mix faces such as "esc" with symbol
    // names such as "arrow.left". Labels are not part of this form and are checked on their own.
    QStringList out;
    for (const auto &k : keys)
        out << (k.symbol.isEmpty() ? k.text : k.symbol) + (k.highlighted ? u" *"_qs : QString());
    return out;
}

// The starting point of most inputs below: a connected Mac with no mode on and no panel open. Each
// test changes only the fields its case is about.
DockInput macInput(bool connected = true)
{
    DockInput in;
    in.connected = connected;
    in.selectedPlatform = HostPlatform::mac;
    return in;
}

TEST(Dock, BarSlotsFollowTheDeviceKind)
{
    // The inputs build on one another: arrows is pointer with one more field set, and pointer is
    // lg with its cursor ready. A change to an early one reaches all those copied from it.
    DockInput windows = macInput();
    windows.selectedPlatform = HostPlatform::windows;
    DockInput lg;
    lg.connected = true;
    lg.isTV = true;
    DockInput pointer = lg;
    pointer.tvCursorReady = true;
    DockInput arrows = pointer;
    arrows.arrowsMode = true;
    DockInput screen = macInput();
    screen.screenMode = true;
    DockInput tvInScreenMode = lg;
    tvInScreenMode.screenMode = true;
    DockInput shortcutsOpen = macInput();
    shortcutsOpen.panel = DockPanel::shortcuts;
    DockInput mediaOpen = macInput();
    mediaOpen.panel = DockPanel::media;
    DockInput nothing;   // nothing selected, nothing connected

    const QString keyboard = u"keyboard keyboard Tastatură"_qs, shortcuts = u"shortcuts command Scurtături"_qs,
                  media = u"media playpause Media"_qs, apps = u"apps square.grid.2x2 Aplicații"_qs,
                  display = u"screen display Ecranul Mac-ului"_qs, settings = u"settings gearshape Setări"_qs,
                  remote = u"tvRemote av.remote Telecomandă"_qs;
    struct Case {
        const char *name;
        DockInput input;
        QStringList buttons;
    };
    // Keyboard comes first and settings last in each row. A TV trades shortcuts for its remote and
    // has no applications. The display button needs a connected Mac, but once screen mode is on
    // its slot is there for a TV too, since it is then the way back to the trackpad. The arrows
    // slot appears only when the TV's cursor is ready, and it counts as selected in arrows mode,
    // not in cursor mode.
    const Case cases[] = {
        {"a connected Mac", macInput(), {keyboard, shortcuts, media, apps, display, settings}},
        {"a Mac not connected has no screen button", macInput(false), {keyboard, shortcuts, media, apps, settings}},
        {"a connected Windows computer", windows, {keyboard, shortcuts, media, apps, settings}},
        {"a TV: the remote in slot 2, no applications", lg, {keyboard, remote, media, settings}},
        {"an Android TV with its pointer, in cursor mode", pointer,
         {keyboard, remote, u"arrows cursorarrow Cursor (atinge pentru săgeți)"_qs, media, settings}},
        {"an Android TV with its pointer, in arrows mode", arrows,
         {keyboard, remote,
          u"arrows arrow.up.and.down.and.arrow.left.and.right Săgeți (atinge pentru cursor) *"_qs, media, settings}},
        {"screen mode on a Mac", screen,
         {keyboard, shortcuts, media, apps, u"screen hand.point.up.left Trackpad *"_qs, settings}},
        {"screen mode can be left from a TV", tvInScreenMode,
         {keyboard, remote, media, u"screen hand.point.up.left Trackpad *"_qs, settings}},
        {"the open shortcuts panel selects its button", shortcutsOpen,
         {keyboard, shortcuts + u" *"_qs, media, apps, display, settings}},
        {"the open media panel selects its button", mediaOpen,
         {keyboard, shortcuts, media + u" *"_qs, apps, display, settings}},
        {"nothing selected", nothing, {keyboard, shortcuts, media, apps, settings}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The form compared holds action, symbol, label and selection, so a button that keeps its
        // place but changes its wording fails as well.
        EXPECT_EQ(describe(Dock::bar(c.input)), c.buttons);
    }
}

TEST(Dock, KeyboardRowHasTheModifiersOfTheDeviceKind)
{
    // The seven keys that close the row for every kind of device; only what stands before them
    // changes.
    const QStringList common{u"esc"_qs, u"tab"_qs, u"arrow.left"_qs, u"arrow.up"_qs, u"arrow.down"_qs,
                             u"arrow.right"_qs, u"delete.right"_qs};
    DockInput windows = macInput();
    windows.selectedPlatform = HostPlatform::windows;
    DockInput tv;
    tv.isTV = true;
    struct Case {
        const char *name;
        DockInput input;
        KeyModifiers latched;
        QStringList keys;
    };
    // The highlight follows the bit a key carries, not its face. On Windows Ctrl carries the bit
    // of command, so a latched command lights up Ctrl, while a latched control belongs to none of
    // the keys shown. Start is an ordinary key among the Windows ones and does not latch.
    const Case cases[] = {
        {"Mac", macInput(), {}, QStringList{u"⌘"_qs, u"⌥"_qs, u"⌃"_qs, u"⇧"_qs} + common},
        {"Mac with command and shift latched", macInput(), KeyModifiers{KeyModifiers::command, KeyModifiers::shift},
         QStringList{u"⌘ *"_qs, u"⌥"_qs, u"⌃"_qs, u"⇧ *"_qs} + common},
        {"nothing selected shows the Mac's keys", DockInput{}, {}, QStringList{u"⌘"_qs, u"⌥"_qs, u"⌃"_qs, u"⇧"_qs} + common},
        {"Windows: Ctrl is command's bit", windows, KeyModifiers{KeyModifiers::command},
         QStringList{u"Ctrl *"_qs, u"Alt"_qs, u"⊞"_qs, u"⇧"_qs, u"Start"_qs} + common},
        {"Windows with control latched from elsewhere highlights nothing", windows, KeyModifiers{KeyModifiers::control},
         QStringList{u"Ctrl"_qs, u"Alt"_qs, u"⊞"_qs, u"⇧"_qs, u"Start"_qs} + common},
        {"a TV has no modifiers", tv, {}, common},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(Dock::keyboardRow(c.input, c.latched)), c.keys);
    }
    // The labels are compared separately because the short form above leaves them out, and for
    // arrows they are the only words there are.
    const auto mac = Dock::keyboardRow(macInput(), {});
    QStringList labels;
    for (const auto &k : mac)
        labels << k.label;
    const QStringList expected{u"Command"_qs,        u"Option"_qs,      u"Control"_qs,     u"Shift"_qs,
                               u"Escape"_qs,         u"Tab"_qs,         u"Săgeată stânga"_qs, u"Săgeată sus"_qs,
                               u"Săgeată jos"_qs,    u"Săgeată dreapta"_qs, u"Șterge înainte"_qs};
    EXPECT_EQ(labels, expected);
    // The key that hides the keyboard is not part of the row, so its symbol and label are checked
    // here.
    EXPECT_EQ(Dock::hideKey().symbol, u"keyboard.chevron.compact.down"_qs);
    EXPECT_EQ(Dock::hideKey().label, u"Ascunde tastatura"_qs);
}

TEST(Dock, PanelRule)
{
    using S = DockPanels::Shown;
    struct Case {
        const char *name;
        std::optional<DockPanel> panel;
        bool keyboardOn, isTV;
        S shown;
    };
    // The keyboard is asked first and hides any panel. After that only the shortcuts panel depends
    // on the device: for a TV it turns into the compact remote, while media stays media. The panel
    // value itself is not changed by this, as the bar test further down relies on.
    const Case cases[] = {
        {"closed", std::nullopt, false, false, S::none},
        {"media for a computer", DockPanel::media, false, false, S::media},
        {"media for a TV", DockPanel::media, false, true, S::media},
        {"shortcuts for a computer", DockPanel::shortcuts, false, false, S::shortcuts},
        {"shortcuts left open when a TV was selected: the TV remote", DockPanel::shortcuts, false, true, S::tvRemote},
        {"nothing while the keyboard is up", DockPanel::media, true, false, S::none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DockPanels::shown(c.panel, c.keyboardOn, c.isTV), c.shown);
    }
}

// One line for each row, with its icon, label and the exact JSON it sends, so a wrong message
// under a right label cannot pass.
QStringList describe(const std::vector<ShortcutRow> &rows)
{
    QStringList out;
    for (const auto &row : rows)
        out << row.icon + u" | "_qs + row.label + u" | "_qs + json(row.message);
    return out;
}

TEST(Dock, ShortcutTablesSendTheirExactMessages)
{
    // The second number is the sum of the modifier bits: command is 1 and shift is 8, so 9 is both
    // together, and 5 is command with the bit 4. Plain keys such as missionControl go without any.
    EXPECT_EQ(describe(DockPanels::macRows()),
              (QStringList{
                  uR"(rectangle.3.group | Mission Control | {"key":{"_0":"missionControl","_1":0}})"_qs,
                  uR"(rectangle.stack | Ferestre app | {"key":{"_0":"appExpose","_1":0}})"_qs,
                  uR"(arrow.left.square | Desktop stânga | {"key":{"_0":"spaceLeft","_1":0}})"_qs,
                  uR"(arrow.right.square | Desktop dreapta | {"key":{"_0":"spaceRight","_1":0}})"_qs,
                  uR"(magnifyingglass | Spotlight | {"shortcut":{"_0":" ","_1":1}})"_qs,
                  uR"(square.on.square | Comută app | {"key":{"_0":"tab","_1":1}})"_qs,
                  uR"(xmark.square | Închide | {"shortcut":{"_0":"w","_1":1}})"_qs,
                  uR"(lock | Blochează | {"shortcut":{"_0":"q","_1":5}})"_qs,
                  uR"(doc.on.doc | Copiază | {"shortcut":{"_0":"c","_1":1}})"_qs,
                  uR"(doc.on.clipboard | Lipește | {"shortcut":{"_0":"v","_1":1}})"_qs,
                  uR"(arrow.uturn.backward | Anulează | {"shortcut":{"_0":"z","_1":1}})"_qs,
                  uR"(camera.viewfinder | Captură | {"shortcut":{"_0":"4","_1":9}})"_qs,
              }));
    // The messages keep the Mac's terms whatever the label says: "Win+L" sends q with 5, the same
    // as the lock row above, and "Alt+F4" sends q with command. When editing a row, change its
    // label and its message separately, as neither is derived from the other.
    EXPECT_EQ(describe(DockPanels::windowsRows()),
              (QStringList{
                  uR"(rectangle.split.3x1 | Task View | {"key":{"_0":"missionControl","_1":0}})"_qs,
                  uR"(checklist | Selectează tot | {"shortcut":{"_0":"a","_1":1}})"_qs,
                  uR"(arrow.left.square | Desktop ← | {"key":{"_0":"spaceLeft","_1":0}})"_qs,
                  uR"(arrow.right.square | Desktop → | {"key":{"_0":"spaceRight","_1":0}})"_qs,
                  uR"(magnifyingglass | Căutare | {"shortcut":{"_0":" ","_1":1}})"_qs,
                  uR"(square.on.square | Alt+Tab | {"key":{"_0":"tab","_1":1}})"_qs,
                  uR"(xmark.square | Alt+F4 | {"shortcut":{"_0":"q","_1":1}})"_qs,
                  uR"(lock | Win+L | {"shortcut":{"_0":"q","_1":5}})"_qs,
                  uR"(doc.on.doc | Copiază | {"shortcut":{"_0":"c","_1":1}})"_qs,
                  uR"(doc.on.clipboard | Lipește | {"shortcut":{"_0":"v","_1":1}})"_qs,
                  uR"(arrow.uturn.backward | Anulează | {"shortcut":{"_0":"z","_1":1}})"_qs,
                  uR"(scissors | Decupare | {"shortcut":{"_0":"4","_1":9}})"_qs,
              }));
}

TEST(Dock, MediaKeysForATVAndForAComputer)
{
    // Puts the row number first and wraps each key in a message without modifiers, the way it is
    // expected on the wire.
    const auto describeKeys = [](const std::vector<MediaKey> &keys) {
        QStringList out;
        for (const auto &k : keys)
            out << QString::number(k.row) + u' ' + k.icon + u" | "_qs + k.label + u" | "_qs
                       + json(Msg::Key{k.key, {}});
        return out;
    };
    const QStringList twoRows{
        uR"(1 backward.fill | Anterior | {"key":{"_0":"previous","_1":0}})"_qs,
        uR"(1 playpause.fill | Redare / pauză | {"key":{"_0":"playPause","_1":0}})"_qs,
        uR"(1 forward.fill | Următor | {"key":{"_0":"next","_1":0}})"_qs,
        uR"(2 speaker.minus | Volum mai mic | {"key":{"_0":"volumeDown","_1":0}})"_qs,
        uR"(2 speaker.slash | Fără sunet | {"key":{"_0":"mute","_1":0}})"_qs,
        uR"(2 speaker.plus | Volum mai mare | {"key":{"_0":"volumeUp","_1":0}})"_qs,
    };
    EXPECT_EQ(describeKeys(DockPanels::mediaKeys(false)), twoRows);
    // Brightness is appended and the first six keys keep their places, so an index means the same
    // key in both forms. Index 5 is volume up for a TV as for a computer.
    const QStringList threeRows =
        twoRows + QStringList{uR"(3 sun.min | Luminozitate mai mică | {"key":{"_0":"brightnessDown","_1":0}})"_qs,
                              uR"(3 sun.max | Luminozitate mai mare | {"key":{"_0":"brightnessUp","_1":0}})"_qs};
    EXPECT_EQ(describeKeys(DockPanels::mediaKeys(true)), threeRows);

    // The order counts here as well, since the remote's keys are tapped by index: OK is number 2.
    // It has a text instead of an icon and an empty label, hence the two spaces in "OK  ok".
    QStringList remote;
    for (const auto &k : DockPanels::tvRemoteKeys())
        remote << (k.icon.isEmpty() ? k.text : k.icon) + u' ' + k.label + u' ' + toRaw(k.key);
    EXPECT_EQ(remote, (QStringList{u"chevron.up Sus up"_qs, u"chevron.left Stânga left"_qs, u"OK  ok"_qs,
                                   u"chevron.right Dreapta right"_qs, u"chevron.down Jos down"_qs,
                                   u"arrow.uturn.backward Înapoi back"_qs, u"house Acasă home"_qs,
                                   u"line.3.horizontal Meniu menu"_qs, u"power Pornit / oprit power"_qs}));
}

// The dock over a real connection object and main screen; what it sends is kept as wire JSON.
struct DockFixture {
    explicit DockFixture(const std::vector<Computer> &computers = {}, const std::vector<TVDevice> &tvs = {})
    {
        // Both lists are stored before the client is created, so it finds the devices from the
        // start.
        savePairedComputers(computers);
        savePairedTVs(tvs);
        client = std::make_unique<RemoteClient>();
        screen = std::make_unique<ContentView>(*client);
        screen->setVolumeButtonsCapture(nullptr);
        // Takes the place of the screen's way out, so messages are collected and nothing has to be
        // connected. Keys of the TV remote do not pass through here, which lets the tests tell the
        // two routes apart.
        screen->send = [this](const RemoteMessage &m) { sent << json(m); };
        // Gives the dock a sink that records, so the tests can count the ticks and compare their
        // style and strength.
        dock().setHapticsSink(&haptics);
    }
    // Stops the client while the screen built on it and the temporary home still exist; members
    // are destroyed only after this body.
    ~DockFixture() { client->stop(); }

    Dock &dock() { return *screen->dock(); }
    // Taps the key of the row with this face, as its own action would.
    void press(const QString &face)
    {
        // Builds the row anew for each press from the dock's current input and the modifiers
        // latched so far. Only keys with a text face can be found this way, as the arrows have
        // symbols instead.
        for (const KeyCap &key : Dock::keyboardRow(dock().input(), screen->modifiers())) {
            if (key.text != face)
                continue;
            // Calls the action itself and not the dock's tap by index, so it works in these tests
            // although no computer is connected.
            if (key.action == KeyCap::Action::toggleModifier)
                dock().toggleModifier(key.modifier);
            else
                dock().sendKey(key.key);
            return;
        }
        // Reached only when no key matched, so a misspelt face fails at once and is not taken for
        // a key that sent nothing.
        ADD_FAILURE() << "no key " << face.toStdString();
    }

    // Members are destroyed in reverse order, so the home comes first here to go last: the screen
    // goes before the client it refers to, and both go before their storage.
    test::TempHome home;
    std::unique_ptr<RemoteClient> client;
    std::unique_ptr<ContentView> screen;
    Haptics haptics;
    QStringList sent;
};

TEST(Dock, ModifiersLatchUntilTheNextKey)
{
    struct Case {
        const char *name;
        HostPlatform platform;
        QStringList faces;
        QStringList sent;
        int latched;
    };
    // Modifiers are collected without sending and go out with the next ordinary key, which then
    // clears them. Command is 1 and shift is 8, so Escape carries 9. A second press releases a
    // modifier, and a second tab shows that nothing was left behind. On Windows, Ctrl gives 1 as
    // command does, and the Windows key keeps its own bit, 16.
    const Case cases[] = {
        {"⌘, ⇧ then Escape: one key with both, then nothing latched", HostPlatform::mac,
         {u"⌘"_qs, u"⇧"_qs, u"esc"_qs}, {uR"({"key":{"_0":"escape","_1":9}})"_qs}, 0},
        {"⌘ twice releases it and sends nothing", HostPlatform::mac, {u"⌘"_qs, u"⌘"_qs}, {}, 0},
        {"tab with nothing latched", HostPlatform::mac, {u"tab"_qs, u"tab"_qs},
         {uR"({"key":{"_0":"tab","_1":0}})"_qs, uR"({"key":{"_0":"tab","_1":0}})"_qs}, 0},
        {"Windows: Ctrl then Start", HostPlatform::windows, {u"Ctrl"_qs, u"Start"_qs},
         {uR"({"key":{"_0":"start","_1":1}})"_qs}, 0},
        {"Windows: the Windows key alone only latches", HostPlatform::windows, {u"⊞"_qs}, {}, 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Computer computer{u"c1"_qs, u"Birou"_qs, c.platform, {}, {}};
        // A new dock for each case, since a modifier still latched at the end of one, as in the
        // last row, would otherwise be added to the next key.
        DockFixture f({computer});
        for (const QString &face : c.faces)
            f.press(face);
        EXPECT_EQ(f.sent, c.sent);
        EXPECT_EQ(f.screen->modifiers().rawValue, c.latched);
        EXPECT_EQ(f.dock().taps(), c.faces.size());   // every key ticks once
        // The same request repeated once per pressed face. Latching and releasing a modifier tick
        // just like a key that sends something.
        const std::vector<HapticRequest> ticks(c.faces.size(), HapticRequest::impact(HapticRequest::ImpactStyle::soft, 0.6));
        EXPECT_EQ(f.haptics.played(), ticks);
    }
}

TEST(Dock, TicksOnlyWhileHapticsAreOnAndAlsoWhenNothingCouldBeSent)
{
    DockFixture f;
    // Changed through the screen's settings while the dock is in use, so the switch must take
    // effect on the very next key.
    f.screen->settings()->setHaptics(false);
    f.dock().perform(Msg::Key{SpecialKey::mute, {}});
    // Taps are counted even when haptics are off; only the played ticks stop. That is why the two
    // numbers differ from here on, 2 taps against 1 tick at the end.
    EXPECT_EQ(f.dock().taps(), 1);
    EXPECT_TRUE(f.haptics.played().empty());
    f.screen->settings()->setHaptics(true);
    f.dock().pressTVKey(TVKey::ok);   // no TV driver: dropped, still a tap
    EXPECT_EQ(f.dock().taps(), 2);
    EXPECT_EQ(f.haptics.playedCount(), 1u);
    // Only the mute message was sent. The OK key had no driver to go to, and it must not fall back
    // to this route.
    EXPECT_EQ(f.sent, QStringList{uR"({"key":{"_0":"mute","_1":0}})"_qs});
}

TEST(Dock, NotConnectedTheDockIsInertAndDim)
{
    // The computer is paired but never connected, so there is a device to show and a bar to draw,
    // only nothing to control.
    DockFixture f({Computer{u"c1"_qs, u"Birou"_qs, HostPlatform::mac, {}, {}}});
    EXPECT_FALSE(f.dock().enabled());
    EXPECT_EQ(f.dock().opacity(), 0.45);
    // Tries each button the bar really shows in this state, by its action name, as the interface
    // would.
    for (const auto &button : Dock::bar(f.dock().input()))
        f.dock().tapButton(toRaw(button.action));
    // Twelve is the length of the shortcuts table, the longest one for a Mac. The shorter tables
    // therefore also get indices past their end, which must do nothing either.
    for (int i = 0; i < 12; ++i) {
        f.dock().tapKey(i);
        f.dock().tapShortcut(i);
        f.dock().tapMediaKey(i);
        f.dock().tapTVKey(i);
    }
    f.dock().tapHideKey();
    EXPECT_EQ(f.screen->panel(), std::nullopt);
    EXPECT_FALSE(f.screen->keyboardOn());
    EXPECT_FALSE(f.screen->showSettings());
    EXPECT_FALSE(f.screen->showApps());
    EXPECT_TRUE(f.sent.isEmpty());
    // The refusal comes before the count. This differs from a key that is performed and then
    // dropped for lack of a driver, which does count as a tap.
    EXPECT_EQ(f.dock().taps(), 0);
}

// A connected LG set through a recording driver: the dock is enabled without any computer.
struct ConnectedTV : DockFixture {
    ConnectedTV() : DockFixture({Computer{u"c1"_qs, u"Birou"_qs, HostPlatform::mac, {}, {}}}, {tv})
    {
        // The order matters: the TV is selected first, then its driver is replaced by the
        // recording one, and only then does that driver report the connection.
        client->select(tv.id);
        RemoteClientProbe::tv(*client).useDriver(driver);
        driver->report(TVStates::Connected{});
    }
    // Static because it is passed to the base class's constructor, which runs before any ordinary
    // member of this struct exists.
    static inline const TVDevice tv{u"t1"_qs, u"Sufragerie"_qs, TVBrand::lg, u"192.168.1.20"_qs};
    // Shared with the client, so the test can still read the recorded commands after handing the
    // driver over. It is initialised before the constructor's body uses it.
    std::shared_ptr<test::RecordingTVDriver> driver = std::make_shared<test::RecordingTVDriver>();
};

TEST(Dock, BarButtonsOpenPanelsSheetsAndTheKeyboard)
{
    ConnectedTV f;
    ASSERT_TRUE(f.dock().enabled());
    EXPECT_EQ(f.dock().opacity(), 1.0);

    // A panel button works as a switch: it opens its panel, and the same button closes it again.
    // Settings is a sheet over the screen and leaves the panel as it is.
    f.dock().tapButton(u"media"_qs);
    EXPECT_EQ(f.dock().panelModel(), u"media"_qs);
    f.dock().tapButton(u"settings"_qs);   // the panel stays
    EXPECT_TRUE(f.screen->showSettings());
    EXPECT_EQ(f.screen->panel(), DockPanel::media);
    f.dock().tapButton(u"media"_qs);      // again: closed
    EXPECT_EQ(f.screen->panel(), std::nullopt);

    // A shortcuts panel left open while a TV got selected shows the compact remote.
    f.screen->setPanel(DockPanel::shortcuts);
    // The panel is still stored as shortcuts; only what is shown depends on the device.
    EXPECT_EQ(f.dock().panelModel(), u"tvRemote"_qs);
    // The remote button closes the panel that shows the compact remote and opens the full one in
    // its place, so the two are not up together.
    f.dock().tapButton(u"tvRemote"_qs);
    EXPECT_EQ(f.screen->panel(), std::nullopt);
    EXPECT_TRUE(f.screen->showTVRemote());
    // The name is a valid action, but the bar has no such button for a TV, so the tap is ignored.
    f.dock().tapButton(u"apps"_qs);       // no such slot for a TV
    EXPECT_FALSE(f.screen->showApps());

    // The keyboard closes the panel; while it is up a panel still set does not show.
    f.screen->setPanel(DockPanel::media);
    f.dock().tapButton(u"keyboard"_qs);
    EXPECT_TRUE(f.screen->keyboardOn());
    EXPECT_EQ(f.screen->panel(), std::nullopt);
    // Sets a panel directly while the keyboard is up. It stays set but hidden, shown by the empty
    // name below, and comes back by itself once the keyboard is hidden.
    f.screen->setPanel(DockPanel::media);
    EXPECT_EQ(f.dock().panelModel(), QString());
    f.dock().tapHideKey();
    EXPECT_FALSE(f.screen->keyboardOn());
    EXPECT_EQ(f.dock().panelModel(), u"media"_qs);
    EXPECT_EQ(f.dock().taps(), 0);   // opening things is no tap
}

TEST(Dock, TheTVRemotesOKGoesStraightToTheDriverAndMediaKeysThroughSend)
{
    ConnectedTV f;
    // For a TV this is enough to bring up the compact remote, whose keys are tapped next.
    f.screen->setPanel(DockPanel::shortcuts);
    ASSERT_EQ(f.dock().panelModel(), u"tvRemote"_qs);
    f.dock().tapTVKey(2);   // OK
    ASSERT_EQ(f.driver->commands.size(), 1u);
    EXPECT_EQ(f.driver->commands.front(), TVCommand(TVCommands::Key{TVKey::ok}));
    // Were the key sent both ways, the TV would get it twice; the empty list shows it went to the
    // driver alone.
    EXPECT_TRUE(f.sent.isEmpty());

    // Another panel is open at this point, so one tap switches from it to media without closing it
    // first.
    f.dock().tapButton(u"media"_qs);
    EXPECT_EQ(f.dock().mediaKeysModel().size(), 6);   // no brightness for a TV
    // The last of the six keys, volume up. It leaves as an ordinary key message, the same as for a
    // computer, and not as a direct command to the driver.
    f.dock().tapMediaKey(5);
    EXPECT_EQ(f.sent, QStringList{uR"({"key":{"_0":"volumeUp","_1":0}})"_qs});
    // OK and volume up make two. The media button between them only opened a panel and is not
    // counted.
    EXPECT_EQ(f.dock().taps(), 2);
}

} // namespace
