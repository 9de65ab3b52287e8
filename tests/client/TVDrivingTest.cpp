// The selected TV driven by the connection object, with recording drivers (what reaches a driver,
// not a TV's wire), a manual clock and a manual main queue, and the real stores.
#include "ClientTestSupport.h"

#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/SharedDefaults.h"
#include "Kelvor/core/TVStore.h"
#include "Kelvor/tv/TVDiscovery.h"
#include "RecordingTVDriver.h"
#include "platform/Defaults.h"

#include <cmath>
#include <limits>

namespace {

using namespace clienttest;
using test::RecordingPointerTVDriver;
using test::RecordingTVDriver;
using Device = TargetKind::Device;

// The ids are what the tests store or pass to select(). The brand decides which recording driver
// startWith() makes: androidTV gets the pointer kind, lg and samsung the plain one.
const TVDevice lg{u"TV-LG"_qs, u"Sufragerie"_qs, TVBrand::lg, u"127.0.0.1"_qs};
const TVDevice samsung{u"TV-SAMSUNG"_qs, u"Dormitor"_qs, TVBrand::samsung, u"127.0.0.1"_qs};
const TVDevice android{u"TV-ANDROID"_qs, u"Bucătărie"_qs, TVBrand::androidTV, u"127.0.0.1"_qs};
const Computer windowsPC{u"PC-1"_qs, u"Birou"_qs, HostPlatform::windows, {}, {}};

class TVDriving : public ::testing::Test {
protected:
    // The stores are filled before any client exists, so a test can choose any of the four devices
    // by its id alone.
    void SetUp() override
    {
        rememberTV(lg);
        rememberTV(samsung);
        rememberTV(android);
        savePairedComputers({windowsPC});
    }

    // A running client with that device selected, whose drivers are recording ones.
    void startWith(const QString &selected)
    {
        // The selection is stored before the client is built: start() drives whatever is selected
        // there, and no select() call follows here.
        sharedDefaults().setString(selectedComputerIDKey, selected);
        client = std::make_unique<RemoteClient>();
        // Browsing is switched off and makeDriver replaced before start(), because start() already
        // makes the first driver when a TV is selected; the tests read drivers[0] straight after.
        RemoteClientProbe::tv(*client).browses = false;
        // Each driver is kept in a list of the test as well as handed to the client, so a test can
        // still inspect it, and report through it, after the client has let it go.
        RemoteClientProbe::tv(*client).makeDriver = [this](const TVDevice &tv) -> std::shared_ptr<TVDriver> {
            made.push_back(tv);
            std::shared_ptr<RecordingTVDriver> plain;
            std::shared_ptr<RecordingPointerTVDriver> pointer;
            if (tv.brand == TVBrand::androidTV) {
                pointer = std::make_shared<RecordingPointerTVDriver>();
                pointers.push_back(pointer);
                return pointer;
            }
            plain = std::make_shared<RecordingTVDriver>();
            drivers.push_back(plain);
            return plain;
        };
        client->start();
    }

    void move(double dx, double dy) { client->send(Msg::Move{dx, dy, 0}); }

    // The home, the clock and the queue are declared above the client, so they are made before it
    // and destroyed after it.
    test::TempHome home;
    MediaClock::Manual clock{1000};
    MainQueue::Manual queue;
    std::unique_ptr<RemoteClient> client;
    // The devices as makeDriver received them, which shows the host that was really used for an
    // attempt.
    std::vector<TVDevice> made;
    std::vector<std::shared_ptr<RecordingTVDriver>> drivers;
    std::vector<std::shared_ptr<RecordingPointerTVDriver>> pointers;
};

const TVCommand right = TVCommands::Key{TVKey::right};

// A list of exactly one command, so comparing with it also proves that nothing else reached the
// driver.
std::vector<TVCommand> pointerMoves(double dx, double dy)
{
    return {TVCommands::PointerMove{dx, dy}};
}

// start() has already made and connected the driver, so connectTV() is the second request and must
// leave both the driver and its connect count at one.
TEST_F(TVDriving, TwoConnectsMakeOneDriverThatReportsTheState)
{
    startWith(lg.id);
    client->connectTV();
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_EQ(drivers[0]->connects, 1);
    EXPECT_EQ(client->tvState(), TVState(TVStates::Connecting{}));

    drivers[0]->report(TVStates::Connected{});
    EXPECT_EQ(client->state(), RemoteClient::State(RemoteClient::Connected{lg.name}));
    EXPECT_TRUE(clientLog().contains(u"TV Sufragerie: connected"_qs));

    // Only the head of the line is matched, which leaves the wording after the bracket free.
    drivers[0]->report(TVStates::Failed{u"Televizorul a refuzat."_qs});
    EXPECT_EQ(clientLogStartingWith(u"TV Sufragerie: failed("_qs).size(), 1);
}

// The attempt is made at 1000. At 1004.5 a tick does nothing; at 1005.5 it disconnects the failed
// driver and makes and connects a second one.
TEST_F(TVDriving, AFailedTVIsRetriedOnlyMoreThanFiveSecondsAfterItsAttempt)
{
    startWith(samsung.id);
    drivers[0]->report(TVStates::Failed{u"nu"_qs});
    clock.advance(4.5);
    client->tick();
    EXPECT_EQ(drivers.size(), 1u);
    clock.advance(1.0);
    client->tick();
    ASSERT_EQ(drivers.size(), 2u);
    EXPECT_EQ(drivers[0]->disconnects, 1);
    EXPECT_EQ(drivers[1]->connects, 1);
    EXPECT_EQ(client->tvState(), TVState(TVStates::Connecting{}));

    // Waiting states are never retried.
    drivers[1]->report(TVStates::WaitingForApproval{});
    // A minute is far past the five seconds, so it is the state, not the age of the attempt, that
    // holds back a retry.
    clock.advance(60);
    client->tick();
    EXPECT_EQ(drivers.size(), 2u);
}

TEST_F(TVDriving, AReleasedDriversReportsAreIgnored)
{
    startWith(samsung.id);
    auto first = drivers[0];
    client->select(lg.id);
    EXPECT_EQ(first->disconnects, 1);
    // Counted after the selection has changed, so lines logged by the change itself are not
    // mistaken for one caused by the late report.
    const qsizetype lines = clientLog().size();
    first->report(TVStates::Failed{u"târziu"_qs});
    EXPECT_EQ(client->tvState(), TVState(TVStates::Connecting{}));
    EXPECT_EQ(clientLog().size(), lines);

    // With a computer selected the TV state is none, not a disconnected state, and a late report
    // must not bring one back.
    client->select(windowsPC.id);
    drivers[1]->report(TVStates::Connected{});
    EXPECT_EQ(client->tvState(), std::nullopt);
    EXPECT_EQ(RemoteClientProbe::tv(*client).driver(), nullptr);
}

TEST_F(TVDriving, RemoteKeysAndTheCodeGoStraightToTheSelectedTVsDriver)
{
    startWith(samsung.id);
    // Inside this test the name hides the fixture's temporary home.
    const TVCommand home = TVCommands::Key{TVKey::home};
    client->sendTVCommand(home);
    client->sendTVCommand(TVCommands::Launch{TVApp::catalogue().front()});
    client->submitTVCode(u"ab12cd"_qs);
    ASSERT_EQ(drivers.size(), 1u);
    // The whole list is compared: both commands arrive once, in the order sent, with nothing
    // added.
    EXPECT_EQ(drivers[0]->commands, (std::vector<TVCommand>{home, TVCommands::Launch{TVApp::catalogue().front()}}));
    EXPECT_EQ(drivers[0]->codes, std::vector{u"ab12cd"_qs});

    // A computer selected: no TV is driven, and nothing goes anywhere.
    client->select(windowsPC.id);
    client->sendTVCommand(home);
    client->submitTVCode(u"ab12cd"_qs);
    EXPECT_EQ(drivers[0]->commands.size(), 2u);
    EXPECT_EQ(drivers[0]->codes.size(), 1u);
    EXPECT_EQ(drivers.size(), 1u);
}

// 50 alone makes no key and 80 does. After the retry the second driver gets 50, which would make
// 100 with the first driver's travel, and still sends nothing; 30 more makes 80 and one key.
TEST_F(TVDriving, ANewDriverStartsTheArrowTravelFromZero)
{
    startWith(samsung.id);
    move(50, 0);
    EXPECT_TRUE(drivers[0]->commands.empty());
    drivers[0]->report(TVStates::Failed{u"nu"_qs});
    // Six seconds, since the retry needs more than five.
    clock.advance(6);
    client->tick();
    ASSERT_EQ(drivers.size(), 2u);
    move(50, 0);   // 100 with the old travel would be one key
    EXPECT_TRUE(drivers[1]->commands.empty());
    move(30, 0);
    EXPECT_EQ(drivers[1]->commands, std::vector{right});
}

TEST_F(TVDriving, InputForATVLeavesTheComputerSideAlone)
{
    startWith(lg.id);
    move(3, 4);
    // One bad axis is enough to drop the whole move, though the other is finite; the driver ends
    // up with the first move only.
    move(std::numeric_limits<double>::quiet_NaN(), 1);
    move(1, std::numeric_limits<double>::infinity());
    EXPECT_EQ(drivers[0]->commands, pointerMoves(3, 4));
    // Neither input timings nor a link to a computer may come from moves meant for a TV.
    EXPECT_TRUE(RemoteClientProbe::pool(*client).stats().times.empty());
    EXPECT_TRUE(RemoteClientProbe::links(*client).empty());
}

TEST_F(TVDriving, AnAndroidTVUsesThePointerUnlessTheAppInFrontTakesArrows)
{
    startWith(android.id);
    ASSERT_EQ(pointers.size(), 1u);
    auto &tv = *pointers[0];
    // 80 is enough travel for one arrow key in a single move, so arrow mode shows as exactly one
    // command.
    move(80, 0);   // no pointer link yet
    EXPECT_EQ(tv.commands, std::vector{right});

    tv.setReady(true);
    EXPECT_TRUE(client->tvCursorReady());
    EXPECT_EQ(client->targetKind(), (TargetKind{Device::androidTV, true}));
    // Cleared before each move, so every comparison sees only what that move caused.
    tv.commands.clear();
    // 5 is too short for an arrow key, so a command here can only come from the pointer path.
    move(5, 0);   // ready, no app reported yet: the pointer
    EXPECT_EQ(tv.commands, pointerMoves(5, 0));

    // With no app, the toggle writes and logs nothing.
    const qsizetype lines = clientLog().size();
    client->toggleTVArrows();
    EXPECT_TRUE(client->tvArrowApps().isEmpty());
    EXPECT_EQ(clientLog().size(), lines);
    // None, not an empty list: the setting was not written at all.
    EXPECT_EQ(Defaults::standard().stringList(u"tvArrowApps"_qs), std::nullopt);

    tv.showApp(u"com.netflix"_qs);
    // The first toggle with an app in front adds it to the arrow apps, stores the list and logs
    // the new mode; the second one below takes it back to the pointer.
    client->toggleTVArrows();
    EXPECT_TRUE(client->tvArrowApps().contains(u"com.netflix"_qs));
    EXPECT_EQ(Defaults::standard().stringList(u"tvArrowApps"_qs), QStringList{u"com.netflix"_qs});
    EXPECT_EQ(clientLog().last(), u"TV com.netflix: săgeți"_qs);
    tv.commands.clear();
    move(80, 0);
    EXPECT_EQ(tv.commands, std::vector{right});

    client->toggleTVArrows();
    EXPECT_EQ(clientLog().last(), u"TV com.netflix: cursor"_qs);
    tv.commands.clear();
    move(5, 0);
    EXPECT_EQ(tv.commands, pointerMoves(5, 0));

    // A pointer link that drops turns the pointer off at the next move.
    tv.setReady(false);
    tv.commands.clear();
    // The app is in pointer mode again here, so the lost link alone turns this move into a key.
    move(80, 0);
    EXPECT_EQ(tv.commands, std::vector{right});
}

TEST_F(TVDriving, TheArrowAppsComeBackWithTheNextClient)
{
    // Stored before the client is made, as an earlier client would have left it; no toggle happens
    // in this test.
    Defaults::standard().setStringList(u"tvArrowApps"_qs, {u"com.youtube"_qs});
    startWith(android.id);
    pointers[0]->setReady(true);
    pointers[0]->showApp(u"com.youtube"_qs);
    EXPECT_EQ(clientLog().last(), u"TV app: com.youtube (săgeți)"_qs);
    move(80, 0);
    EXPECT_EQ(pointers[0]->commands, std::vector{right});
}

TEST_F(TVDriving, TheTargetKindFollowsTheSelection)
{
    const struct {
        QString selected;
        TargetKind kind;
    } cases[] = {
        {windowsPC.id, {Device::windows}},
        {u"nimic"_qs, {Device::mac}},
        {lg.id, {Device::tv}},
        {samsung.id, {Device::tv}},
        {android.id, {Device::androidTV, false}},
    };
    // One client goes through all the cases, so each selection also has to undo the kind left by
    // the one before.
    startWith(QString());
    for (const auto &c : cases) {
        client->select(c.selected);
        EXPECT_EQ(client->targetKind(), c.kind) << c.selected.toStdString();
    }
}

TEST_F(TVDriving, ATVFoundAtANewAddressIsDrivenAndStoredThere)
{
    // A computer is selected first, so no driver is made before the discovery has its results, and
    // made counts only the later selections.
    startWith(windowsPC.id);
    TVDiscovery &discovery = RemoteClientProbe::tv(*client).discovery();
    discovery.add(TVBrand::lg, u"_airplay._tcp/Sufragerie"_qs, lg.name, u"127.0.0.77"_qs);
    // The same brand as the stored Samsung set but another name, so it must not change that set's
    // address.
    discovery.add(TVBrand::samsung, u"_airplay._tcp/Alt"_qs, u"Alt"_qs, u"127.0.0.78"_qs);
    client->select(lg.id);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].host, u"127.0.0.77"_qs);
    const auto stored = loadPairedTVs();
    ASSERT_FALSE(stored.empty());
    // The new address is stored under the old id, name and brand, and the entry now stands last in
    // the list.
    EXPECT_EQ(stored.back(), (TVDevice{lg.id, lg.name, lg.brand, u"127.0.0.77"_qs}));
    EXPECT_EQ(client->tvs(), stored);

    // The same host stores nothing again.
    client->select(samsung.id);
    // Nothing was found under this set's name, so its stored host is used and the list stays as it
    // was.
    EXPECT_EQ(made.back().host, samsung.host);
    EXPECT_EQ(loadPairedTVs(), stored);
}

} // namespace
