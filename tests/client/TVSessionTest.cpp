// The TV session on its own, with recording drivers (what reaches a driver, not a TV's wire): one
// driver per attempt and only its reports, commands and codes for the current driver, and when
// trackpad input moves a pointer. The media clock is manual.
#include "ClientTestSupport.h"

#include "Kelvor/client/TVSession.h"
#include "Kelvor/tv/TVDiscovery.h"

#include "RecordingTVDriver.h"

#include <QSet>

namespace {

using namespace clienttest;
using test::RecordingPointerTVDriver;
using test::RecordingTVDriver;

const TVDevice lg{u"TV-LG"_qs, u"Sufragerie"_qs, TVBrand::lg, u"127.0.0.1"_qs};
const TVDevice samsung{u"TV-SAMSUNG"_qs, u"Dormitor"_qs, TVBrand::samsung, u"127.0.0.1"_qs};
const TVDevice android{u"TV-ANDROID"_qs, u"Bucătărie"_qs, TVBrand::androidTV, u"127.0.0.1"_qs};

const TVCommand right = TVCommands::Key{TVKey::right};

// A session whose surroundings the test controls: it counts state changes, answers which apps take
// arrows and supplies the drivers. Two lists keep the two kinds of driver apart, so a test can use
// each through its own type.
struct Session {
    Session()
    {
        session->browses = false;
        session->makeDriver = [this](const TVDevice &tv) -> std::shared_ptr<TVDriver> {
            // Stands for a TV that no driver can be made for; a test sets makes to false to reach
            // this.
            if (!makes)
                return nullptr;
            // emplace_back returns the new element, so the list and the session share one driver,
            // and the list keeps it after the session lets go.
            if (tv.brand == TVBrand::androidTV)
                return pointers.emplace_back(std::make_shared<RecordingPointerTVDriver>());
            return drivers.emplace_back(std::make_shared<RecordingTVDriver>());
        };
        session->onStateChanged = [this] { ++stateChanges; };
        // The set is read when the session asks, so a test may fill it after construction.
        session->isArrowApp = [this](const QString &app) { return arrowApps.contains(app); };
    }

    // Declared above the session, so the home, the clock and the queue outlive it.
    test::TempHome home;
    MediaClock::Manual clock{1000};
    MainQueue::Manual queue;
    std::shared_ptr<TVSession> session = std::make_shared<TVSession>(ClientContext{});
    bool makes = true;
    std::vector<std::shared_ptr<RecordingTVDriver>> drivers;
    std::vector<std::shared_ptr<RecordingPointerTVDriver>> pointers;
    QSet<QString> arrowApps;
    int stateChanges = 0;
};

TEST(TVSession, MakesOneDriverPerAttemptAndHearsOnlyTheCurrentOne)
{
    Session s;
    s.session->connect(lg);
    s.session->connect(lg);
    ASSERT_EQ(s.drivers.size(), 1u) << "a driver is never replaced by connect";
    RecordingTVDriver &first = *s.drivers[0];
    EXPECT_EQ(first.connects, 1);
    EXPECT_EQ(s.session->state(), TVState(TVStates::Connecting{}));
    EXPECT_EQ(s.stateChanges, 1);

    first.report(TVStates::Connected{});
    // The repeated report is logged again but does not call onStateChanged, hence two lines below
    // but only one more change.
    first.report(TVStates::Connected{});
    EXPECT_EQ(s.session->state(), TVState(TVStates::Connected{}));
    EXPECT_EQ(s.stateChanges, 2) << "an equal state tells nobody";
    EXPECT_EQ(clientLogStartingWith(u"TV Sufragerie: "_qs),
              (QStringList{u"TV Sufragerie: connected"_qs, u"TV Sufragerie: connected"_qs}));

    // A failure is due for another attempt only more than five seconds after this one.
    first.report(TVStates::Failed{u"Televizorul a refuzat."_qs});
    // The attempt and its failure both happened at 1000. Exactly 1005 is still too early, because
    // the gap must be more than five seconds; 1005.1 is enough.
    s.clock.set(1005);
    EXPECT_FALSE(s.session->retryDue());
    s.clock.set(1005.1);
    EXPECT_TRUE(s.session->retryDue());

    s.session->disconnect();
    EXPECT_EQ(first.disconnects, 1);
    EXPECT_EQ(s.session->state(), std::nullopt);
    EXPECT_FALSE(s.session->isDriving());
    // Taken after the disconnect, so only a change caused by the late report could alter it.
    const int changes = s.stateChanges;
    first.report(TVStates::Connected{});
    EXPECT_EQ(s.session->state(), std::nullopt) << "a released driver is not heard";
    EXPECT_EQ(s.stateChanges, changes);

    // No driver made for the TV: nothing is driven and the state stays none.
    s.makes = false;
    // connect() copes with a null driver: isDriving() stays false and no Connecting state is left
    // behind.
    s.session->connect(samsung);
    EXPECT_FALSE(s.session->isDriving());
    EXPECT_EQ(s.session->state(), std::nullopt);
}

TEST(TVSession, CommandsAndCodesGoStraightToTheCurrentDriverOnly)
{
    Session s;
    const TVCommand ok = TVCommands::Key{TVKey::ok};
    // Dropped, not queued: the driver made below ends up with one ok and one code, those sent
    // after connect().
    s.session->sendCommand(ok);   // no driver: dropped
    s.session->submitCode(u"ab12cd"_qs);

    s.session->connect(samsung);
    ASSERT_EQ(s.drivers.size(), 1u);
    s.session->sendCommand(ok);
    // The leading space must survive, as the session passes a code on without trimming it.
    s.session->submitCode(u" ab12cd"_qs);
    EXPECT_EQ(s.drivers[0]->commands, std::vector{ok}) << "past the translation of messages";
    EXPECT_EQ(s.drivers[0]->codes, std::vector{u" ab12cd"_qs}) << "as typed";

    s.session->disconnect();
    s.session->sendCommand(ok);
    s.session->submitCode(u"ab12cd"_qs);
    EXPECT_EQ(s.drivers[0]->commands.size(), 1u);
    EXPECT_EQ(s.drivers[0]->codes.size(), 1u);
}

TEST(TVSession, TrackpadMovesMoveAPointerWhereTheTVHasOne)
{
    // 80 is enough for one arrow key in a single move, so every case ends in exactly one command,
    // whichever way the move goes.
    const TVCommand pointer = TVCommands::PointerMove{80, 0};
    struct Case {
        const char *name;
        TVDevice tv;
        bool linkReady;        // Android TV: the pointer link
        QString appInFront;    // Android TV
        bool appTakesArrows;
        TVCommand sent;
    };
    // The pointer needs a TV that has one and, on Android TV, a ready link and an app in front
    // that is not an arrow app. The last two rows differ only in the link: both end in arrows, so
    // a lost link wins over nothing and a ready one does not override the app.
    const Case cases[] = {
        {"an LG set always has one", lg, false, {}, false, pointer},
        {"a Samsung set never", samsung, false, {}, false, right},
        {"an Android TV without its pointer link", android, false, {}, false, right},
        {"an Android TV with its pointer link", android, true, {}, false, pointer},
        {"an app in front that takes the pointer", android, true, u"com.youtube"_qs, false, pointer},
        {"an app in front that takes arrows", android, true, u"com.netflix"_qs, true, right},
        {"arrows chosen for the app, but no pointer link", android, false, u"com.netflix"_qs, true, right},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A session for each case, so no travel, link or app carries over from the previous one.
        Session s;
        // Filled before the app is shown, so the choice is already known when the session hears of
        // the app.
        if (c.appTakesArrows)
            s.arrowApps.insert(c.appInFront);
        s.session->connect(c.tv);
        // Points into the list owned by the driver; which vector holds that driver depends on the
        // brand.
        std::vector<TVCommand> *commands = nullptr;
        if (c.tv.brand == TVBrand::androidTV) {
            ASSERT_EQ(s.pointers.size(), 1u);
            s.pointers[0]->setReady(c.linkReady);
            if (!c.appInFront.isEmpty())
                s.pointers[0]->showApp(c.appInFront);
            commands = &s.pointers[0]->commands;
        } else {
            ASSERT_EQ(s.drivers.size(), 1u);
            commands = &s.drivers[0]->commands;
        }
        s.session->send(Msg::Move{80, 0, 0}, c.tv.brand);
        // Comparing the whole list also rules out a key sent along with a pointer move.
        EXPECT_EQ(*commands, std::vector{c.sent});
    }
}

TEST(TVSession, EachAttemptStartsTheArrowTravelFromZero)
{
    Session s;
    s.session->connect(samsung);
    s.session->send(Msg::Move{50, 0, 0}, TVBrand::samsung);
    // Needed before the second connect(), which would otherwise keep the driver it has. The 50
    // gathered so far must go with the first attempt: the next 50 sends nothing, and 30 more makes
    // 80 and one key.
    s.session->disconnect();
    s.session->connect(samsung);
    ASSERT_EQ(s.drivers.size(), 2u);
    s.session->send(Msg::Move{50, 0, 0}, TVBrand::samsung);   // 100 with the old travel: one key
    EXPECT_TRUE(s.drivers[1]->commands.empty());
    s.session->send(Msg::Move{30, 0, 0}, TVBrand::samsung);
    EXPECT_EQ(s.drivers[1]->commands, std::vector{right});
}

TEST(TVSession, TellsTheOwnerOfEachRealChangeOfThePointerLinkAndTheAppInFront)
{
    Session s;
    int cursorChanges = 0, appChanges = 0;
    s.session->onCursorReadyChanged = [&] { ++cursorChanges; };
    s.session->onAppChanged = [&] { ++appChanges; };
    s.arrowApps.insert(u"com.netflix"_qs);
    s.session->connect(android);
    ASSERT_EQ(s.pointers.size(), 1u);
    RecordingPointerTVDriver &tv = *s.pointers[0];

    tv.setReady(true);
    // Each report comes twice; the repeat must neither call the owner nor, for the app, add a log
    // line.
    tv.setReady(true);
    EXPECT_TRUE(s.session->cursorReady());
    EXPECT_EQ(cursorChanges, 1);
    tv.showApp(u"com.netflix"_qs);
    tv.showApp(u"com.netflix"_qs);
    EXPECT_EQ(s.session->foregroundApp(), u"com.netflix"_qs);
    EXPECT_EQ(appChanges, 1);
    EXPECT_EQ(clientLogStartingWith(u"TV app: "_qs), QStringList{u"TV app: com.netflix (săgeți)"_qs});

    // A new attempt starts without the pointer link.
    s.session->disconnect();
    // The disconnect and the new attempt together count as one change, from ready to not ready, so
    // the counter goes from 1 to 2.
    s.session->connect(android);
    EXPECT_FALSE(s.session->cursorReady());
    EXPECT_EQ(cursorChanges, 2);
}

} // namespace
