// The main screen's decisions on a real connection object (nothing paired, or a paired computer
// nobody answers for), with its input recorded and its delayed work on a manual clock and queue.

#include "AppTestSupport.h"

#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/input/ContentView.h"
#include "platform/Defaults.h"
#include "platform/IdleTimer.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"

#include <QSignalSpy>
#include <QUrl>
#include <QVariant>

#include <cmath>
#include <limits>

namespace {

using Phase = SceneState::Phase;

// The main screen over a client of its own; what it sends is kept as wire JSON. Its delayed work
// runs at queue.runDue() once the clock has passed its time.
struct Screen {
    // Replacing the send hook keeps a test's typed input in this process: each message becomes one
    // JSON string, in the order it was sent, so no paired host is needed.
    Screen()
    {
        screen.send = [this](const RemoteMessage &m) { sent << apptest::json(m); };
    }

    // Members are built from top to bottom and destroyed in reverse, so the home, the clock and
    // the queue are in place before the client and the screen exist, and outlive both. Keep this
    // order when adding members.
    test::TempHome home;
    MediaClock::Manual clock;
    MainQueue::Manual queue;
    RemoteClient client;
    ContentView screen{client};
    QStringList sent;
};

// On the wire the modifiers are one number made of bits: command is 1 and shift is 8, so both
// together arrive as 9.
constexpr auto command = KeyModifiers::command;
constexpr auto shift = KeyModifiers::shift;

// The rule behind the table: a newline becomes the return key and carries the latch, a single
// character with something latched becomes a shortcut, and anything else is plain text, which has
// no field for modifiers. The latch lasts for one input whichever way it went.
TEST(MainScreen, TypedInputCarriesAndClearsTheLatchedModifiers)
{
    // Each step: modifiers latched before it (nullopt keeps what is latched), then a typed text or
    // a backspace (text absent).
    struct Step {
        // An empty pair of braces in the table makes this nullopt, not an empty set of modifiers.
        // Those cases therefore latch nothing and rely on a new screen starting with nothing
        // latched.
        std::optional<KeyModifiers> latch;
        std::optional<QString> typed;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        QStringList sent;
    };
    const Case cases[] = {
        {"return with command is the return key", {{KeyModifiers{command}, u"\n"_qs}},
         {uR"({"key":{"_0":"returnKey","_1":1}})"_qs}},
        {"return alone is the return key with nothing", {{{}, u"\n"_qs}},
         {uR"({"key":{"_0":"returnKey","_1":0}})"_qs}},
        {"one character with command is a shortcut", {{KeyModifiers{command}, u"a"_qs}},
         {uR"({"shortcut":{"_0":"a","_1":1}})"_qs}},
        {"two characters with command are text, and the latch still clears",
         {{KeyModifiers{command}, u"ab"_qs}, {std::nullopt, u"c"_qs}},
         {uR"({"text":{"_0":"ab"}})"_qs, uR"({"text":{"_0":"c"}})"_qs}},
        {"one character with nothing latched is text", {{{}, u"a"_qs}}, {uR"({"text":{"_0":"a"}})"_qs}},
        {"one user-perceived character of several code points is a shortcut",
         {{KeyModifiers{command, shift}, u"e\u0301"_qs}}, {u"{\"shortcut\":{\"_0\":\"e\u0301\",\"_1\":9}}"_qs}},
        {"a flag of two code points is one character", {{KeyModifiers{command}, u"🇷🇴"_qs}},
         {uR"({"shortcut":{"_0":"🇷🇴","_1":1}})"_qs}},
        {"backspace with shift, then again with nothing",
         {{KeyModifiers{shift}, std::nullopt}, {std::nullopt, std::nullopt}},
         {uR"({"key":{"_0":"delete","_1":8}})"_qs, uR"({"key":{"_0":"delete","_1":0}})"_qs}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // One screen for a whole case: its steps share the latch and the list of sent messages,
        // while the next case starts with neither.
        Screen s;
        for (const auto &step : c.steps) {
            if (step.latch)
                s.screen.setModifiers(*step.latch);
            if (step.typed)
                s.screen.sendTyped(*step.typed);
            else
                s.screen.sendDelete();
            // Checked after every step, so a latch that survived an input fails here even when the
            // case has no later step to reveal it.
            EXPECT_TRUE(s.screen.modifiers().isEmpty());
        }
        // The whole list is compared, so an extra message or a changed order fails as well as a
        // wrong one.
        EXPECT_EQ(s.sent, c.sent);
    }
}

TEST(MainScreen, HidingTheKeyboardClearsItAndTheLatch)
{
    Screen s;
    s.screen.setKeyboardOn(true);
    s.screen.setModifiers(KeyModifiers{command, shift});
    // Attached after the keyboard was turned on, so the one signal counted below comes from hiding
    // it.
    QSignalSpy keyboard(&s.screen, &ContentView::keyboardOnChanged);
    s.screen.keyboardWillHide();
    EXPECT_FALSE(s.screen.keyboardOn());
    EXPECT_TRUE(s.screen.modifiers().isEmpty());
    EXPECT_EQ(keyboard.count(), 1);
    // The latched modifiers are dropped, not delivered to the host as a key of their own.
    EXPECT_TRUE(s.sent.isEmpty());
}

// The clock starts at 0 with the first link. The second comes at 1.0, so a banner time that
// started over would end at 3.5 instead of the 2.5 checked here.
TEST(MainScreen, PairedBannerStaysTwoAndAHalfSecondsFromTheFirstLink)
{
    Screen s;
    s.screen.setShowPairing(true);
    s.screen.linkOpened(u"Birou"_qs);
    EXPECT_FALSE(s.screen.showPairing());   // the pairing sheet closes
    EXPECT_EQ(s.screen.pairedBanner(), u"Birou"_qs);
    EXPECT_EQ(s.screen.pairedBannerSentence(), u"Asociat cu "_qs + test::isolated(u"Birou"));

    s.clock.set(1.0);
    // Moving the clock runs nothing by itself; work that has come due waits for this call.
    s.queue.runDue();
    s.screen.linkOpened(u"Acasă"_qs);
    EXPECT_EQ(s.screen.pairedBanner(), u"Acasă"_qs);   // the second name replaces the first

    s.clock.set(2.49);
    s.queue.runDue();
    EXPECT_EQ(s.screen.pairedBanner(), u"Acasă"_qs);
    s.clock.set(2.5);   // 2.5 s after the first link: its timer was not cancelled
    s.queue.runDue();
    EXPECT_EQ(s.screen.pairedBanner(), std::nullopt);
    EXPECT_EQ(s.screen.pairedBannerSentence(), QString());
    // This is 2.5 s after the second link. Whatever that link left on the queue has to find the
    // banner already gone and leave it so.
    s.clock.set(3.5);
    s.queue.runDue();
    EXPECT_EQ(s.screen.pairedBanner(), std::nullopt);
}

TEST(MainScreen, APairingThatCouldNotBeStoredSaysSoOnTheBanner)
{
    Screen s;
    s.screen.setShowPairing(true);
    // The second argument tells whether the pairing was stored. The later call leaves it out and
    // is treated as a success.
    s.screen.linkOpened(u"Birou"_qs, false);
    EXPECT_TRUE(s.screen.showPairing());   // nothing paired: the sheet stays
    EXPECT_EQ(s.screen.pairedBannerSentence(), u"Asocierea nu a putut fi salvată."_qs);
    // The clock has not moved since the failure, so its banner is still up and the success has to
    // replace the sentence in place.
    s.screen.linkOpened(u"Birou"_qs);
    EXPECT_EQ(s.screen.pairedBannerSentence(), u"Asociat cu "_qs + test::isolated(u"Birou"));
}

TEST(MainScreen, ALinkThatPairsNothingChangesNothing)
{
    Screen s;
    s.screen.setShowPairing(true);
    // Counts changes and not just the final value, so a banner that was set and at once cleared
    // would show too.
    QSignalSpy banner(&s.screen, &ContentView::pairedBannerChanged);
    s.screen.linkOpened(std::nullopt);
    s.screen.handleOpenURL(QUrl(u"https://example.com/pair"_qs));
    s.screen.handleOpenURL(QUrl(u"kelvor://pair?id=x&n=Birou"_qs));   // no secret: not a pairing link
    EXPECT_TRUE(s.screen.showPairing());
    EXPECT_EQ(banner.count(), 0);
    // An empty queue shows that no banner timer was started either.
    EXPECT_EQ(s.queue.pending(), 0);
    EXPECT_TRUE(loadPairedComputers().empty());
}

TEST(MainScreen, ShowPairingActionSetsTheFlagAndTheDefaultDoesNothing)
{
    Screen s;
    ShowPairingKey{}();   // a view outside the main screen: no effect, no crash
    const ShowPairingKey action = s.screen.showPairingAction();
    action();
    EXPECT_TRUE(s.screen.showPairing());
}

// Only active and background act on the client and the idle timer. Inactive leaves both as they
// are, so its outcome depends on the phase before it: nothing runs if it comes first, and
// everything keeps running after active.
TEST(MainScreen, SceneStartsAndStopsTheClientAndTheIdleTimer)
{
    struct Case {
        const char *name;
        std::vector<Phase> phases;   // the first is the phase at first appearance
        bool running, idleDisabled;
    };
    const Case cases[] = {
        {"active at first appearance starts", {Phase::active}, true, true},
        {"inactive at first appearance does nothing", {Phase::inactive}, false, false},
        {"inactive then active starts", {Phase::inactive, Phase::active}, true, true},
        {"going inactive and back keeps the client", {Phase::active, Phase::inactive, Phase::active}, true, true},
        {"inactive leaves the idle timer as it was", {Phase::active, Phase::inactive}, true, true},
        {"background stops and lets the screen dim", {Phase::active, Phase::inactive, Phase::background}, false, false},
        {"back from the background starts again", {Phase::active, Phase::background, Phase::active}, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Screen s;
        // The first phase goes in through the appearance and the others as changes, because a
        // screen that appears already active gets no change to react to and must still start the
        // client.
        s.screen.appear(c.phases.front());
        for (size_t i = 1; i < c.phases.size(); ++i)
            s.screen.setScenePhase(c.phases[i]);
        EXPECT_EQ(s.client.isRunning(), c.running);
        EXPECT_EQ(s.screen.idleTimer().isDisabled(), c.idleDisabled);
        // The log has one line for each phase, the one at appearance included: active, inactive,
        // background gives three lines in that order.
        QStringList expected;
        for (Phase p : c.phases)
            expected << u"scenă: "_qs
                            + (p == Phase::active ? u"active"_qs : p == Phase::inactive ? u"inactive"_qs : u"background"_qs);
        EXPECT_EQ(apptest::logLines(u"ContentView"_qs), expected);
        s.client.stop();
    }
}

TEST(MainScreen, InactiveAndBackDoesNotRestartTheClient)
{
    Screen s;
    s.screen.appear(Phase::active);
    // Both spies are attached once the client runs, so the signals of its first start are not
    // counted and any signal seen would mean a restart.
    QSignalSpy state(&s.client, &RemoteClient::stateChanged);
    QSignalSpy selection(&s.client, &RemoteClient::selectedIDChanged);
    s.screen.setScenePhase(Phase::inactive);
    s.screen.setScenePhase(Phase::active);
    s.screen.setScenePhase(Phase::active);   // unchanged: no handler
    EXPECT_TRUE(s.client.isRunning());
    EXPECT_EQ(state.count(), 0);
    EXPECT_EQ(selection.count(), 0);
    s.client.stop();
}

TEST(MainScreen, SettingsHaveTheirDefaultsAndPersist)
{
    test::TempHome home;
    RemoteClient client;
    {
        // The scope ends this view before the stored values are written, so the defaults are read
        // with nothing saved.
        ContentView fresh(client);
        EXPECT_EQ(fresh.settings()->pointerSpeed(), 1.0);
        EXPECT_EQ(fresh.settings()->scrollSpeed(), 1.0);
        EXPECT_TRUE(fresh.settings()->haptics());
        EXPECT_TRUE(fresh.settings()->showTouches());
        EXPECT_FALSE(fresh.settings()->hintsSeen());
        EXPECT_TRUE(fresh.settings()->volumeButtons());
    }
    // The values are written straight to the store, past the settings object, so the next view can
    // only have them from there.
    const Defaults standard = Defaults::standard();
    standard.setDouble(u"pointerSpeed"_qs, 2.5);
    standard.setDouble(u"scrollSpeed"_qs, 0.4);
    standard.setBool(u"haptics"_qs, false);
    standard.setBool(u"showTouches"_qs, false);
    standard.setString(u"volumeButtons"_qs, u"yes"_qs);   // another type: the default stands
    ContentView stored(client);
    EXPECT_EQ(stored.settings()->pointerSpeed(), 2.5);
    EXPECT_EQ(stored.settings()->scrollSpeed(), 0.4);
    EXPECT_FALSE(stored.settings()->haptics());
    EXPECT_FALSE(stored.settings()->showTouches());
    EXPECT_TRUE(stored.settings()->volumeButtons());

    // The other direction: the setter writes through to the store at once, replacing the string
    // left there with a real boolean.
    stored.settings()->setVolumeButtons(false);
    EXPECT_EQ(standard.boolValue(u"volumeButtons"_qs), false);
}

TEST(MainScreen, FirstTouchClosesThePanelAndRetiresTheHintForGood)
{
    test::TempHome home;
    RemoteClient client;
    {
        ContentView screen(client);
        screen.setPanel(DockPanel::media);
        EXPECT_EQ(screen.panelName(), u"media"_qs);
        screen.firstTouch();
        EXPECT_EQ(screen.panel(), std::nullopt);
        EXPECT_TRUE(screen.settings()->hintsSeen());
        screen.firstTouch();   // nothing left to do
        EXPECT_TRUE(screen.settings()->hintsSeen());
    }
    EXPECT_EQ(Defaults::standard().boolValue(u"hintsSeen"_qs), true);
    // A new view over the same client has no memory of the touch, so the hint stays retired only
    // because the store says so.
    EXPECT_TRUE(ContentView(client).settings()->hintsSeen());
}

TEST(MainScreen, SurfaceRadiusFollowsTheDisplayCorners)
{
    struct Case {
        const char *name;
        QVariant value;
        double radius;
    };
    // The surface sits 6 inside the display's corner: 39 - 6 = 33. For 15 that would leave 9,
    // which is raised to the least radius of 12. A value that cannot be used gives 44.
    const Case cases[] = {
        {"39 gives 33", 39.0, 33},
        {"15 gives the least, 12", 15.0, 12},
        {"an integer counts as a number", 50, 44},
        {"no value", QVariant(), 44},
        {"not a number", u"39"_qs, 44},
        {"a bogus number", std::numeric_limits<double>::quiet_NaN(), 44},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // NaN is a number by type but equals nothing, not even itself, so letting it through to
        // the result would fail this comparison.
        EXPECT_EQ(ContentView::screenCornerRadius(c.value), c.radius);
    }
    // Linux tells no corner radius.
    test::TempHome home;
    RemoteClient client;
    EXPECT_EQ(ContentView(client).cornerRadius(), 44);
}

TEST(MainScreen, WhileNothingIsConnectedOnlyTheConnectingViewShows)
{
    Screen s;
    // Being active starts the client, but with no computer paired there is nothing to connect to,
    // so the state below lasts.
    s.screen.appear(Phase::active);
    EXPECT_FALSE(s.screen.connected());
    EXPECT_TRUE(s.screen.showsConnecting());
    EXPECT_FALSE(s.screen.showsFirstRunHint());   // never while disconnected
    EXPECT_FALSE(s.screen.showsScreen());
    EXPECT_FALSE(s.screen.trackpadTakesTouches());
    EXPECT_EQ(s.screen.trackpadOpacity(), 1.0);   // visible above the connecting view, ignoring touches
    EXPECT_FALSE(s.screen.volumeCapture());
    s.client.stop();
}

TEST(MainScreen, PublishesToTheWatchAtFirstAppearanceAndWhenTheTargetsChange)
{
    Screen s;
    QSignalSpy published(&s.screen, &ContentView::publishToWatch);
    // The first appearance publishes even while inactive, when the client has not been started.
    s.screen.appear(Phase::inactive);
    EXPECT_EQ(published.count(), 1);

    // A computer paired meanwhile: the client's start brings the new target list and selection.
    savePairedComputers({Computer{u"c-1"_qs, u"Birou"_qs, HostPlatform::mac, {}, {}}});
    // The start may report the list and the selection as separate changes, so the test asks for at
    // least one more publish and takes the count reached as its baseline.
    s.screen.setScenePhase(Phase::active);
    EXPECT_GE(published.count(), 2);
    const auto afterStart = published.count();

    // Stopping and starting again reloads the same list and selection: nothing new to publish.
    s.screen.setScenePhase(Phase::background);
    s.screen.setScenePhase(Phase::active);
    // Publishing follows changes of the targets and not starts of the client, so a restart with
    // the same data must leave the count alone.
    EXPECT_EQ(published.count(), afterStart);
    s.client.stop();
}

} // namespace
