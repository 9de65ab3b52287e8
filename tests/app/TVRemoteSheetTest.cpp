// The TV remote on the app's window, offscreen, opened by the dock's TV key and driven by taps on
// its keys' accessible names. A recording driver in the connection object stands for the TV; at
// the end the client drives the selected fake Samsung set itself, and the keys reach the set's wire.
// The remote with and without its digit pad and the applications editor are saved as screenshots
// in the build folder.

#include "AppTestSupport.h"

#include "Kelvor/app/KelvorApp.h"
#include "Kelvor/app/TVAppsGrid.h"
#include "Kelvor/app/TVRemotePresenter.h"
#include "Kelvor/app/TVRemoteView.h"
#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/TVStore.h"
#include "Kelvor/core/Settings.h"
#include "Kelvor/input/ContentView.h"
#include "Kelvor/tv/SamsungDriver.h"
#include "peers/TestSamsungSet.h"
#include "platform/Defaults.h"
#include "platform/Haptics.h"
#include "platform/MainQueue.h"
#include "tv/TVSetFixture.h"

#include "RecordingTVDriver.h"
#include "RemoteClientProbe.h"

#include <QJsonArray>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

namespace {

const Computer mac{u"m1"_qs, u"Birou"_qs, HostPlatform::mac, {}, {}};
const TVDevice lg{u"t1"_qs, u"Sufragerie"_qs, TVBrand::lg, u"192.168.1.20"_qs};
const TVDevice android{u"t2"_qs, u"Dormitor"_qs, TVBrand::androidTV, u"192.168.1.22"_qs};

// Every key of the remote by the name it announces, and the key it must send.
struct NamedKey {
    const char *label;
    TVKey key;
};
const NamedKey remoteKeys[] = {
    {"Pornit / oprit", TVKey::power},       {"Intrări (HDMI)", TVKey::input},
    {"Setări", TVKey::settings},            {"Subtitrări", TVKey::captions},
    {"Sus", TVKey::up},                     {"Jos", TVKey::down},
    {"Stânga", TVKey::left},                {"Dreapta", TVKey::right},
    {"OK", TVKey::ok},                      {"Înapoi", TVKey::back},
    {"Acasă", TVKey::home},                 {"Ghid TV", TVKey::guide},
    {"Volum mai mare", TVKey::volumeUp},    {"Volum mai mic", TVKey::volumeDown},
    {"Fără sunet", TVKey::mute},            {"Informații", TVKey::info},
    {"Canalul următor", TVKey::channelUp},  {"Canalul anterior", TVKey::channelDown},
    {"Înapoi rapid", TVKey::rewind},        {"Redare / pauză", TVKey::playPause},
    {"Înainte rapid", TVKey::fastForward},
};
const NamedKey padKeys[] = {
    {"1", TVKey::digit1}, {"2", TVKey::digit2}, {"3", TVKey::digit3}, {"4", TVKey::digit4},
    {"5", TVKey::digit5}, {"6", TVKey::digit6}, {"7", TVKey::digit7}, {"8", TVKey::digit8},
    {"9", TVKey::digit9}, {"0", TVKey::digit0}, {"Șterge", TVKey::deleteKey},
};

QStringList keyNames(const std::vector<TVCommand> &commands)
{
    QStringList out;
    for (const TVCommand &command : commands) {
        if (const auto *key = std::get_if<TVCommands::Key>(&command))
            out << toRaw(key->key);
        else if (const auto *launch = std::get_if<TVCommands::Launch>(&command))
            out << u"launch "_qs + launch->app.name;
        else
            out << u"(another command)"_qs;
    }
    return out;
}

class TVRemoteSheet : public ::testing::Test {
protected:
    // Shows the app's window over a client of the test's own, with these devices paired and the
    // given one selected.
    void show(const std::vector<Computer> &computers, const std::vector<TVDevice> &tvs, const QString &selected)
    {
        savePairedComputers(computers);
        savePairedTVs(tvs);
        sharedDefaults().setString(u"selectedComputerID"_qs, selected);
        app = apptest::showApp(client);
        ASSERT_TRUE(app);
        screen = app->mainScreen();
        ASSERT_EQ(client.selectedID(), selected);
        Haptics::shared().clear();
    }

    void TearDown() override
    {
        app.reset();
        client.stop();
    }

    // A recording driver that has connected, so the dock takes taps.
    std::shared_ptr<test::RecordingTVDriver> connectedDriver()
    {
        auto driver = std::make_shared<test::RecordingTVDriver>();
        RemoteClientProbe::tv(client).useDriver(driver);
        driver->report(TVStates::Connected{});
        return driver;
    }

    // Opens the remote with the dock's TV key and waits until it has slid in.
    void openWithTheDock()
    {
        ASSERT_TRUE(test::waitFor([&] { return apptest::findItem(window(), u"dock"_qs)->opacity() == 1.0; }));
        ASSERT_TRUE(apptest::tap(window(), u"dockButton:tvRemote"_qs));
        ASSERT_TRUE(screen->showTVRemote());
        waitUntilOpen();
        Haptics::shared().clear();   // the dock's own tick
    }
    void waitUntilOpen()
    {
        ASSERT_TRUE(test::waitFor([&] {
            QQuickItem *sheet = remote();
            return sheet && sheet->y() == 10;
        }));
    }

    // Taps "Editează" and waits until the editor has slid in; the editor, or none.
    QQuickItem *openEditor()
    {
        if (!press(u"Editează"_qs))
            return nullptr;
        QQuickItem *panel = nullptr;
        test::waitFor([&] {
            panel = apptest::findItem(window(), u"appsEditorPanel"_qs);
            return panel && panel->y() == panel->property("rest").toReal();
        });
        return apptest::findItem(window(), u"appsEditor"_qs);
    }

    // Pulls an item down from its middle by this many points, as a finger would.
    void pullDown(QQuickItem *item, int distance)
    {
        const QPoint from = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mousePress(&window(), Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(&window(), from + QPoint(0, distance * step / 10), 10);
        QTest::mouseRelease(&window(), Qt::LeftButton, {}, from + QPoint(0, distance), 10);
    }

    QQuickWindow &window() { return *app->window(); }
    QQuickItem *remote() { return apptest::findItem(window(), u"tvRemoteView"_qs); }
    TVRemoteView *model() { return app->tvRemote()->model(); }
    bool press(const QString &name) { return apptest::tapAccessible(window(), remote(), name); }
    QString title() { return apptest::findItem(window(), u"remoteTitle"_qs)->property("text").toString(); }
    bool padSettled(bool open)
    {
        QQuickItem *pad = apptest::findItem(window(), u"numberPad"_qs);
        return pad && pad->opacity() == (open ? 1.0 : 0.0) && pad->isVisible() == open;
    }
    // The rigid impacts played since the last clear, and whether nothing else was played.
    size_t impacts()
    {
        const auto played = Haptics::shared().played();
        const auto count = std::count(played.begin(), played.end(), TVRemoteView::impact());
        return size_t(count) == played.size() ? size_t(count) : size_t(-1);
    }
    QString hiddenApps() { return Defaults::standard().string(TVAppsGrid::hiddenAppsKey).value_or(u"(unset)"_qs); }

    test::TempHome home;
    MainQueue::Manual queue;   // the client's tick and keep-alive are the test's to run
    RemoteClient client;
    std::unique_ptr<KelvorApp> app;
    ContentView *screen = nullptr;
};

TEST_F(TVRemoteSheet, EveryKeyByItsNameSendsItsCommandAndTheDigitToggleNone)
{
    ASSERT_NO_FATAL_FAILURE(show({}, {lg}, lg.id));
    auto driver = connectedDriver();
    ASSERT_NO_FATAL_FAILURE(openWithTheDock());
    EXPECT_EQ(title(), u"Sufragerie"_qs);
    EXPECT_FALSE(apptest::findItem(window(), u"numberPad"_qs)->isVisible());
    EXPECT_TRUE(apptest::saveScreenshot(window(), u"tv-remote"_qs));

    QStringList expected;
    for (const NamedKey &k : remoteKeys) {
        SCOPED_TRACE(k.label);
        EXPECT_TRUE(press(QString::fromUtf8(k.label)));
        expected << toRaw(k.key);
    }
    EXPECT_EQ(keyNames(driver->commands), expected);

    // The digit pad: its toggle is highlighted while it shows, and sends and plays nothing.
    EXPECT_FALSE(apptest::findAccessible(remote(), u"1"_qs) && apptest::findAccessible(remote(), u"1"_qs)->isVisible());
    ASSERT_TRUE(press(u"Cifre"_qs));
    ASSERT_TRUE(test::waitFor([&] { return padSettled(true); }));
    EXPECT_TRUE(apptest::findItem(window(), u"digitsToggle"_qs)->property("highlighted").toBool());
    EXPECT_EQ(keyNames(driver->commands), expected);
    EXPECT_TRUE(apptest::saveScreenshot(window(), u"tv-remote-digits"_qs));
    for (const NamedKey &k : padKeys) {
        SCOPED_TRACE(k.label);
        EXPECT_TRUE(press(QString::fromUtf8(k.label)));
        expected << toRaw(k.key);
    }
    ASSERT_TRUE(press(u"Cifre"_qs));
    ASSERT_TRUE(test::waitFor([&] { return padSettled(false); }));
    EXPECT_FALSE(apptest::findItem(window(), u"digitsToggle"_qs)->property("highlighted").toBool());

    EXPECT_EQ(keyNames(driver->commands), expected);
    for (const char *never : {"menu", "play", "pause", "next", "previous", "powerOff"})
        EXPECT_FALSE(keyNames(driver->commands).contains(QString::fromLatin1(never))) << never;
    EXPECT_EQ(impacts(), size_t(expected.size()));
}

TEST_F(TVRemoteSheet, WithoutADriverEachPressIsOnlyFelt)
{
    // A computer is selected: the remote can still be open (the flag is the main screen's), and
    // has nothing to send to.
    ASSERT_NO_FATAL_FAILURE(show({mac}, {lg}, mac.id));
    screen->setShowTVRemote(true);
    ASSERT_NO_FATAL_FAILURE(waitUntilOpen());
    EXPECT_EQ(title(), u"Telecomandă"_qs);
    ASSERT_EQ(RemoteClientProbe::tv(client).driver(), nullptr);
    int presses = 0;
    for (const NamedKey &k : remoteKeys) {
        SCOPED_TRACE(k.label);
        EXPECT_TRUE(press(QString::fromUtf8(k.label)));
        ++presses;
        EXPECT_EQ(impacts(), size_t(presses));
    }
    EXPECT_EQ(model()->taps(), presses);
    // No TV: an empty grid, but the header and its button stay.
    EXPECT_EQ(model()->tileModel()->rowCount(), 0);
    EXPECT_TRUE(apptest::findAccessible(remote(), u"Editează"_qs));

    // With haptics off the presses are silent.
    Defaults::standard().setBool(Settings::hapticsSetting.key, false);
    EXPECT_TRUE(press(u"OK"_qs));
    EXPECT_EQ(impacts(), size_t(presses));
}

TEST_F(TVRemoteSheet, TilesLaunchAndTheEditorHidesThem)
{
    ASSERT_NO_FATAL_FAILURE(show({}, {lg, android}, android.id));
    auto driver = connectedDriver();
    ASSERT_NO_FATAL_FAILURE(openWithTheDock());
    EXPECT_TRUE(apptest::findAccessible(remote(), u"Deschide YouTube Music"_qs));

    ASSERT_TRUE(press(u"Deschide Netflix"_qs));   // scrolls the grid into view
    EXPECT_TRUE(apptest::saveScreenshot(window(), u"tv-remote-apps"_qs));
    EXPECT_EQ(keyNames(driver->commands), QStringList{u"launch Netflix"_qs});
    EXPECT_EQ(apptest::logLines(u"RemoteClient"_qs).filter(u"TV: deschide"_qs), QStringList{u"TV: deschide Netflix"_qs});
    EXPECT_EQ(impacts(), 1u);

    // The editor: off hides a tile, the stored text is sorted whatever the order of hiding.
    QQuickItem *editor = openEditor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(apptest::tapAccessible(window(), editor, u"Netflix"_qs));
    ASSERT_TRUE(apptest::tapAccessible(window(), editor, u"Disney+"_qs));
    EXPECT_EQ(hiddenApps(), u"Disney+,Netflix"_qs);
    EXPECT_FALSE(apptest::findAccessible(remote(), u"Deschide Netflix"_qs));
    EXPECT_FALSE(apptest::findAccessible(remote(), u"Deschide Disney+"_qs));
    EXPECT_FALSE(apptest::findAccessible(editor, u"Netflix"_qs)->property("checked").toBool());
    EXPECT_TRUE(apptest::findAccessible(editor, u"YouTube Music"_qs)->property("checked").toBool());
    EXPECT_TRUE(apptest::saveScreenshot(window(), u"tv-apps-editor"_qs));
    EXPECT_EQ(impacts(), 1u);   // the editor's switches are not felt

    ASSERT_TRUE(apptest::tapAccessible(window(), editor, u"Disney+"_qs));
    ASSERT_TRUE(apptest::tapAccessible(window(), editor, u"Netflix"_qs));
    EXPECT_EQ(hiddenApps(), u""_qs);

    // Another brand while the remote is open: YouTube Music leaves the grid and the editor.
    client.select(lg.id);
    EXPECT_EQ(title(), u"Sufragerie"_qs);
    EXPECT_TRUE(test::waitFor([&] { return !apptest::findAccessible(editor, u"YouTube Music"_qs); }));
    EXPECT_FALSE(apptest::findAccessible(remote(), u"Deschide YouTube Music"_qs));
    EXPECT_TRUE(apptest::findAccessible(remote(), u"Deschide Netflix"_qs));
    EXPECT_EQ(hiddenApps(), u""_qs);

    ASSERT_TRUE(apptest::tapAccessible(window(), editor, u"Gata"_qs));
    EXPECT_TRUE(test::waitFor([&] { return !apptest::findItem(window(), u"appsEditor"_qs); }));
    EXPECT_TRUE(screen->showTVRemote());
}

TEST_F(TVRemoteSheet, GataClosesAndTheNextOpeningStartsAfresh)
{
    ASSERT_NO_FATAL_FAILURE(show({mac}, {lg, android}, lg.id));
    connectedDriver();
    ASSERT_NO_FATAL_FAILURE(openWithTheDock());
    ASSERT_TRUE(press(u"Cifre"_qs));
    ASSERT_TRUE(test::waitFor([&] { return padSettled(true); }));
    ASSERT_TRUE(openEditor());
    // A selection made elsewhere (the watch, the widget) while it is open.
    client.select(android.id);
    EXPECT_EQ(title(), u"Dormitor"_qs);

    ASSERT_TRUE(apptest::tap(window(), u"editorDone"_qs));
    ASSERT_TRUE(test::waitFor([&] { return !apptest::findItem(window(), u"appsEditor"_qs); }));
    ASSERT_TRUE(apptest::tap(window(), u"remoteDone"_qs));
    EXPECT_FALSE(screen->showTVRemote());
    EXPECT_EQ(app->tvRemote()->sheet(), nullptr);
    ASSERT_TRUE(test::waitFor([&] { return !remote(); }));

    screen->setShowTVRemote(true);
    ASSERT_NO_FATAL_FAILURE(waitUntilOpen());
    EXPECT_FALSE(model()->showNumbers());
    EXPECT_FALSE(model()->editingApps());
    EXPECT_EQ(model()->taps(), 0);
    EXPECT_FALSE(apptest::findItem(window(), u"numberPad"_qs)->isVisible());

    // Pulled down: first the editor goes, then the remote.
    ASSERT_TRUE(openEditor());
    pullDown(apptest::findItem(window(), u"appsEditorBar"_qs), 200);
    EXPECT_TRUE(test::waitFor([&] { return !model()->editingApps(); }));
    EXPECT_TRUE(screen->showTVRemote());
    pullDown(apptest::findItem(window(), u"remoteBar"_qs), 200);
    EXPECT_TRUE(test::waitFor([&] { return !screen->showTVRemote(); }));
}

// The selected Samsung set driven by the client's own driver: the remote's power key and a tile reach the set
// as the frames its remote channel carries.
TEST_F(TVRemoteSheet, PowerAndATileReachASamsungSet)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::TVSetFixture<TestSamsungSet, SamsungDriver, TVBrand::samsung> fixture;
    ASSERT_TRUE(fixture.set) << "no free loopback address for the set";
    fixture.pairedBefore();
    ASSERT_NO_FATAL_FAILURE(show({}, {fixture.tv}, fixture.tv.id));
    // The client makes the set's driver for the selected TV itself; only the Samsung driver's
    // handshake gets the Samsung set to accept it.
    client.connectTV();
    ASSERT_TRUE(RemoteClientProbe::tv(client).driver());
    ASSERT_TRUE(test::waitFor([&] { return screen->connected(); }));
    ASSERT_NO_FATAL_FAILURE(openWithTheDock());

    ASSERT_TRUE(press(u"Pornit / oprit"_qs));
    ASSERT_TRUE(press(u"Deschide YouTube"_qs));
    ASSERT_TRUE(test::waitFor([&] { return fixture.set->messages().size() >= 2; }));
    const auto messages = fixture.set->messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].value(u"method"_qs).toString(), u"ms.remote.control"_qs);
    EXPECT_EQ(messages[0].value(u"params"_qs).toObject().value(u"DataOfCmd"_qs).toString(), u"KEY_POWER"_qs);
    EXPECT_EQ(messages[0].value(u"params"_qs).toObject().value(u"Cmd"_qs).toString(), u"Click"_qs);
    const QJsonObject launch = messages[1].value(u"params"_qs).toObject();
    EXPECT_EQ(messages[1].value(u"method"_qs).toString(), u"ms.channel.emit"_qs);
    EXPECT_EQ(launch.value(u"event"_qs).toString(), u"ed.apps.launch"_qs);
    EXPECT_EQ(launch.value(u"data"_qs).toObject().value(u"appId"_qs).toString(), *TVApp::catalogue().front().samsungID);
    EXPECT_EQ(impacts(), 2u);
    client.disconnectTV();
}

} // namespace
