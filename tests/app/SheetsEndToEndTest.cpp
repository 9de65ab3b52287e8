// The applications and settings sheets in the app's window, offscreen, opened from the dock's
// buttons while the app is connected to a test desktop host that serves three applications: a tile
// tap opens the application on the host and closes the sheet; the settings sheet exports the log
// when it shows, hands it to a stand-in file manager on the private session bus of the test
// environment, and clears it. Screenshots of each sheet's main states land in the build folder.

#include "AppTestSupport.h"

#include "Kelvor/app/AppsPresenter.h"
#include "Kelvor/app/AppsView.h"
#include "Kelvor/app/KelvorApp.h"
#include "Kelvor/app/PairingPresenter.h"
#include "Kelvor/app/SettingsPresenter.h"
#include "Kelvor/app/SettingsView.h"
#include "Kelvor/client/ComputerBrowser.h"
#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/SecretStore.h"
#include "Kelvor/tv/FoundTV.h"
#include "Kelvor/input/ContentView.h"
#include "peers/TestDesktopHost.h"
#include "peers/TestServicePublisher.h"
#include "platform/AppGroup.h"
#include "platform/FileManager.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace {

// A file manager as the desktop has one: it owns the FileManager1 name on its own connection to
// the session bus and writes down every ShowItems call it gets.
class StandInFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    explicit StandInFileManager(const QString &service)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"stand-in-file-manager"_qs)),
          m_service(service)
    {
        m_registered = m_bus.isConnected() &&
                       m_bus.registerObject(u"/org/freedesktop/FileManager1"_qs, this, QDBusConnection::ExportAllSlots) &&
                       m_bus.registerService(service);
    }
    ~StandInFileManager() override
    {
        m_bus.unregisterService(m_service);
        m_bus.unregisterObject(u"/org/freedesktop/FileManager1"_qs);
        QDBusConnection::disconnectFromBus(m_bus.name());
    }
    bool isRegistered() const { return m_registered; }
    QList<QStringList> calls;

public slots:
    void ShowItems(const QStringList &uris, const QString &) { calls << uris; }

private:
    QDBusConnection m_bus;
    QString m_service;
    bool m_registered = false;
};

class SheetsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        KELVOR_REQUIRE_TEST_ENV();
        id = apptest::freshHostID();
        secret = apptest::freshSecret();
        host = apptest::hostOnFreshLoopback(
            id, secret, u"Test Mac"_qs, {.apps = TestDesktopHost::appsFromFixture(TestDesktopHost::appsFixtureFolder())});
        ASSERT_TRUE(host) << "no free loopback address for the host";
        ASSERT_EQ(TestDesktopHost::appsFromFixture(TestDesktopHost::appsFixtureFolder()).size(), 3u);
        app = apptest::showApp(client);
        ASSERT_TRUE(app);
        screen = app->mainScreen();
        ASSERT_TRUE(app->apps());
        ASSERT_TRUE(app->settings());
    }

    void TearDown() override
    {
        app.reset();
        client.stop();
        if (!id.isEmpty())
            deleteSecret(id);
    }

    void pairAndConnect()
    {
        app->openURL(apptest::pairingLink(id, u"Test Mac"_qs, secret, host->address()));
        ASSERT_TRUE(test::waitFor([&] { return screen->connected(); }));
    }

    // Opens the settings sheet as the main screen's flag does, and waits until it has slid in.
    void showSettings()
    {
        screen->setShowSettings(true);
        ASSERT_TRUE(test::waitFor([&] { return settled(*app->settings()); }));
    }

    QQuickWindow &window() { return *app->window(); }
    AppsView *appsModel() const { return app->apps()->model(); }
    SettingsView *settingsModel() const { return app->settings()->model(); }
    bool shows(const QString &name)
    {
        QQuickItem *item = apptest::findItem(window(), name);
        for (QQuickItem *up = item; up; up = up->parentItem())
            if (!up->isVisible() || up->opacity() <= 0)
                return false;
        return item;
    }
    QString text(const QString &name)
    {
        QQuickItem *item = apptest::findItem(window(), name);
        return item ? item->property("text").toString() : u"(no "_qs + name + u')';
    }
    // The settings list after a forget: the rows have closed up and take taps again.
    bool listSettled()
    {
        QQuickItem *list = apptest::findItem(window(), u"settingsScroll"_qs);
        return list && !list->property("settling").toBool();
    }
    // The sheet has slid in and drawn a frame.
    bool settled(SheetPresenter &presenter)
    {
        return presenter.sheet() && presenter.sheet()->y() == 10;
    }
    void screenshot(const QString &name) { EXPECT_TRUE(apptest::saveScreenshot(window(), name)); }
    QStringList openApps() const
    {
        QStringList out;
        for (const auto &received : host->received())
            if (std::holds_alternative<Msg::OpenApp>(received.message))
                out << QString::fromUtf8(received.json);
        return out;
    }

    test::TempHome home;
    QString id, secret;
    std::unique_ptr<TestDesktopHost> host;
    RemoteClient client;
    std::unique_ptr<KelvorApp> app;
    ContentView *screen = nullptr;
};

TEST_F(SheetsEndToEnd, ATileTapOpensTheApplicationOnTheComputerAndClosesTheSheet)
{
    pairAndConnect();
    // The host's list arrives on its own after the hello; its icons are in the cache then.
    ASSERT_TRUE(test::waitFor([&] { return client.apps().size() == 3 && !client.appsLoading(); }));

    ASSERT_TRUE(apptest::tap(window(), u"dockButton:apps"_qs));
    ASSERT_TRUE(screen->showApps());
    ASSERT_TRUE(appsModel());
    ASSERT_TRUE(test::waitFor([&] { return settled(*app->apps()); }));
    for (const char *bundleID : {"com.example.notes", "com.example.terminal", "com.example.calculator"})
        ASSERT_TRUE(test::waitFor([&] { return shows(u"appTile-"_qs + QLatin1String(bundleID)); })) << bundleID;
    EXPECT_EQ(text(u"resultsTitle"_qs), u"Toate aplicațiile"_qs);
    EXPECT_FALSE(shows(u"favoritesSection"_qs));
    // Two of the three have icons; the third shows the placeholder.
    const auto iconShown = [&](const QString &bundleID) {
        QQuickItem *tile = apptest::findItem(window(), u"appTile-"_qs + bundleID);
        QQuickItem *icon = tile ? tile->findChild<QQuickItem *>(u"appIcon"_qs) : nullptr;
        return icon && icon->property("hasIcon").toBool();
    };
    EXPECT_TRUE(iconShown(u"com.example.notes"_qs));
    EXPECT_TRUE(iconShown(u"com.example.terminal"_qs));
    EXPECT_FALSE(iconShown(u"com.example.calculator"_qs));
    screenshot(u"apps-sheet"_qs);

    // A favourite comes first, with its star.
    appsModel()->toggleFavorite(u"com.example.terminal"_qs);
    ASSERT_TRUE(test::waitFor([&] { return shows(u"favoriteTile-com.example.terminal"_qs); }));
    EXPECT_TRUE(shows(u"favoritesSection"_qs));
    screenshot(u"apps-sheet-favorites"_qs);

    // A search that finds nothing.
    appsModel()->setSearch(u"zzz"_qs);
    ASSERT_TRUE(test::waitFor([&] { return shows(u"noResultsPlaceholder"_qs); }));
    EXPECT_EQ(text(u"noResultsTitle"_qs), u"Niciun rezultat pentru „zzz”"_qs);
    // The list lets its lines go when it lays out its next frame.
    EXPECT_TRUE(test::waitFor([&] { return !shows(u"favoritesSection"_qs); }));
    screenshot(u"apps-sheet-no-results"_qs);
    appsModel()->setSearch({});

    const QPointer<QQuickItem> sheet = app->apps()->sheet();
    ASSERT_TRUE(test::waitFor([&] { return apptest::tap(window(), u"appTile-com.example.notes"_qs); }));
    ASSERT_TRUE(test::waitFor([&] { return !openApps().isEmpty(); }));
    EXPECT_EQ(openApps(), QStringList{uR"({"openApp":{"_0":"com.example.notes"}})"_qs});
    EXPECT_FALSE(screen->showApps());
    EXPECT_TRUE(test::waitFor([&] { return !sheet; }));
    EXPECT_TRUE(apptest::logLines(u"RemoteClient"_qs).contains(u"deschide aplicația com.example.notes"_qs));
}

TEST_F(SheetsEndToEnd, NotConnectedTheApplicationsSheetCannotAskForTheList)
{
    // The dock is off while nothing is connected; the main screen's flag opens the sheet all the same.
    screen->setShowApps(true);
    ASSERT_TRUE(appsModel());
    ASSERT_TRUE(test::waitFor([&] { return settled(*app->apps()) && shows(u"emptyPlaceholder"_qs); }));
    EXPECT_EQ(text(u"emptyDescription"_qs), u"Conectează-te la calculator ca să-i vezi aplicațiile."_qs);
    EXPECT_FALSE(apptest::findItem(window(), u"loadListButton"_qs)->isEnabled());
    EXPECT_FALSE(apptest::findItem(window(), u"reloadButton"_qs)->isEnabled());
    screenshot(u"apps-sheet-empty"_qs);

    ASSERT_TRUE(apptest::tap(window(), u"confirmButton"_qs));
    EXPECT_FALSE(screen->showApps());
}

TEST_F(SheetsEndToEnd, TheSettingsSheetSharesTheLogThroughTheFileManagerAndClearsIt)
{
    StandInFileManager fileManager(FileManager::serviceName);
    ASSERT_TRUE(fileManager.isRegistered()) << "the private session bus gave the name to someone else";
    pairAndConnect();
    AppLog::log(u"o linie înainte de setări"_qs);

    ASSERT_TRUE(apptest::tap(window(), u"dockButton:settings"_qs));
    ASSERT_TRUE(screen->showSettings());
    SettingsView *model = settingsModel();
    ASSERT_TRUE(model);
    ASSERT_TRUE(test::waitFor([&] { return settled(*app->settings()); }));

    // Showing the sheet exported the log into the private folder.
    const QString today = QDate::currentDate().toString(u"yyyy-MM-dd"_qs);
    const QString exported = AppGroup::runtimePath() + u"/export/Kelvor-jurnal-"_qs + today + u".txt"_qs;
    ASSERT_TRUE(test::waitFor([&] { return model->hasLog(); }));
    ASSERT_EQ(model->logPath(), exported);
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readLine().startsWith(("===== app-" + today + ".log =====").toUtf8()));
    EXPECT_TRUE(shows(u"shareLogButton"_qs));
    EXPECT_FALSE(shows(u"emptyLogText"_qs));
    // The connected Mac is selected, its link listed.
    EXPECT_TRUE(shows(u"deviceRow-"_qs + id));
    ASSERT_TRUE(test::waitFor([&] { return shows(u"noLinksText"_qs) == false; }));
    const QVariantList links = test::rowMaps(model->linkRowModel());
    EXPECT_EQ(links.size(), 1);
    EXPECT_EQ(links.value(0).toMap().value(u"title"_qs), u"Rețea locală"_qs);
    EXPECT_TRUE(links.value(0).toMap().value(u"active"_qs).toBool());
    EXPECT_FALSE(text(u"versionText"_qs).isEmpty());
    screenshot(u"settings-sheet"_qs);
    QQuickItem *scroll = apptest::findItem(window(), u"settingsScroll"_qs);
    ASSERT_TRUE(scroll);
    scroll->setProperty("contentY", apptest::findItem(window(), u"gesturesSection"_qs)->y());
    screenshot(u"settings-sheet-gestures"_qs);

    // Sharing: the file manager is asked to show the export.
    scroll->setProperty("contentY", scroll->property("contentHeight").toDouble() - scroll->height());
    ASSERT_TRUE(test::waitFor([&] { return apptest::tap(window(), u"shareLogButton"_qs); }));
    ASSERT_TRUE(test::waitFor([&] { return !fileManager.calls.isEmpty(); }));
    EXPECT_EQ(fileManager.calls.front(), QStringList{QUrl::fromLocalFile(exported).toString()});
    ASSERT_TRUE(test::waitFor([&] { return model->shareNote() == SettingsView::sharedNote(); }));
    screenshot(u"settings-sheet-diagnostic"_qs);

    // Clearing: no daily file left, and the sheet says the log is empty.
    ASSERT_TRUE(apptest::tap(window(), u"clearLogButton"_qs));
    EXPECT_TRUE(QDir(AppLog::directory()).entryList({u"app-*.log"_qs}, QDir::Files).isEmpty());
    ASSERT_TRUE(test::waitFor([&] { return shows(u"emptyLogText"_qs); }));
    EXPECT_EQ(text(u"emptyLogText"_qs), u"Jurnalul e gol deocamdată"_qs);
    EXPECT_FALSE(shows(u"shareLogButton"_qs));

    ASSERT_TRUE(apptest::tap(window(), u"confirmButton"_qs));
    EXPECT_FALSE(screen->showSettings());
}

TEST_F(SheetsEndToEnd, WithoutAFileManagerTheSheetSaysWhereTheLogIs)
{
    AppLog::log(u"o linie"_qs);
    screen->setShowSettings(true);
    SettingsView *model = settingsModel();
    ASSERT_TRUE(model);
    ASSERT_TRUE(test::waitFor([&] { return model->hasLog(); }));
    // A name nobody owns on the bus stands for a desktop without a file manager.
    const QString nobody = u"org.kelvor.test.NoFileManager"_qs + QUuid::createUuid().toString(QUuid::Id128);
    model->showItems = [nobody](const QStringList &paths, std::function<void(bool)> completion) {
        FileManager::showItems(paths, std::move(completion), nobody);
    };
    model->shareLog();
    ASSERT_TRUE(test::waitFor([&] { return !model->shareNote().isEmpty(); }));
    EXPECT_EQ(model->shareNote(), SettingsView::notSharedNote(*model->logPath()));
    ASSERT_TRUE(test::waitFor([&] { return shows(u"shareNote"_qs); }));

    // The path can go to the clipboard instead.
    model->copyLogPath();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), *model->logPath());
}

// Whether the export holds, where it is read next, exactly the heading and then the file at day;
// reading moves past them. Compared a piece at a time: a week of days is hundreds of MB.
bool holdsDay(QFile &exported, const QByteArray &heading, const QString &day)
{
    if (exported.read(heading.size()) != heading)
        return false;
    QFile file(day);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    while (!file.atEnd()) {
        const QByteArray piece = file.read(1024 * 1024);
        if (exported.read(piece.size()) != piece)
            return false;
    }
    return true;
}

// A week of full days (32 MiB each): the sheet answers at once, the export is written off the main
// thread and offered once ready, and it holds the days joined as always.
TEST_F(SheetsEndToEnd, AWeekOfFullLogsIsExportedWithoutHoldingUpTheSheet)
{
    // Shown once before, as a user would have: the first showing also loads the sheet's QML.
    showSettings();
    screen->setShowSettings(false);
    ASSERT_TRUE(test::waitFor([&] { return !app->settings()->sheet(); }));

    const QString folder = AppLog::directory();
    QStringList days;
    QByteArray line = "12:00:00.000 [app] RemoteClient: o linie de jurnal ca oricare alta, cu text destul\n";
    QByteArray full;
    while (full.size() + line.size() <= AppLog::dailyLimit)
        full += line;
    for (int back = 7; back >= 1; --back) {
        const QString name = u"app-"_qs + QDate::currentDate().addDays(-back).toString(u"yyyy-MM-dd"_qs) + u".log"_qs;
        QFile day(folder + u'/' + name);
        ASSERT_TRUE(day.open(QIODevice::WriteOnly) && day.write(full) == full.size());
        days << name;
    }
    full.clear();
    full.squeeze();

    QElapsedTimer elapsed;
    qint64 last = 0, worstGap = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        worstGap = std::max(worstGap, elapsed.elapsed() - last);
        last = elapsed.elapsed();
    });
    elapsed.start();
    watch.start(5);
    screen->setShowSettings(true);
    const qint64 opening = elapsed.elapsed();
    SettingsView *model = settingsModel();
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->exportingLog()) << "not empty, only not ready";
    ASSERT_TRUE(test::waitFor([&] { return model->hasLog(); }, 60000));
    watch.stop();
    std::printf("sheet shown in %lld ms; longest main-thread stall while exporting %lld ms\n",
                static_cast<long long>(opening), static_cast<long long>(worstGap));
    if (!test::sanitizedBuild) {
        EXPECT_LT(opening, 100);
        EXPECT_LT(worstGap, 100);
    }
    ASSERT_TRUE(test::waitFor([&] { return shows(u"shareLogButton"_qs) && shows(u"copyLogPathButton"_qs); }));

    QFile exported(*model->logPath());
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    for (const QString &name : days)
        ASSERT_TRUE(holdsDay(exported, (u"===== "_qs + name + u" =====\n"_qs).toUtf8(), folder + u'/' + name)) << name.toStdString();
    // Then today's, whatever the app has logged so far.
    const QString today = u"app-"_qs + QDate::currentDate().toString(u"yyyy-MM-dd"_qs) + u".log"_qs;
    EXPECT_TRUE(exported.atEnd() || exported.readLine() == (u"===== "_qs + today + u" =====\n"_qs).toUtf8());

    QString copied;
    model->copyText = [&](const QString &text) {
        copied = text;
        return true;
    };
    model->copyLogPath();
    EXPECT_EQ(copied, *model->logPath());
}

TEST_F(SheetsEndToEnd, AddingADeviceFromTheSettingsOpensThePairingSheetOverThem)
{
    ASSERT_NO_FATAL_FAILURE(showSettings());
    EXPECT_TRUE(shows(u"noLinksText"_qs));
    EXPECT_TRUE(shows(u"emptyLogText"_qs) || shows(u"shareLogButton"_qs));
    screenshot(u"settings-sheet-nothing-paired"_qs);

    ASSERT_TRUE(apptest::tap(window(), u"addDeviceButton"_qs));
    EXPECT_TRUE(screen->showPairing());
    EXPECT_TRUE(screen->showSettings());
    ASSERT_TRUE(app->pairing()->sheet());
    // The pairing sheet lies over the settings.
    QQuickItem *pairingHost = app->pairing()->sheet()->parentItem();
    QQuickItem *settingsHost = app->settings()->sheet()->parentItem();
    const auto siblings = pairingHost->parentItem()->childItems();
    EXPECT_GT(siblings.indexOf(pairingHost), siblings.indexOf(settingsHost));
}

TEST_F(SheetsEndToEnd, ADeviceRowSelectsOnATapAndForgetsOnASwipe)
{
    client.addTV({u"Bucătărie"_qs, TVBrand::samsung, u"192.168.1.21"_qs});
    client.addTV({u"Sufragerie"_qs, TVBrand::lg, u"192.168.1.20"_qs});
    ASSERT_EQ(client.tvs().size(), 2u);
    const QString kitchen = client.tvs()[0].id, living = client.tvs()[1].id;
    ASSERT_EQ(client.selectedID(), living);   // the last one added
    ASSERT_NO_FATAL_FAILURE(showSettings());
    const auto row = [&](const QString &id) { return apptest::findItem(window(), u"deviceRow-"_qs + id); };
    ASSERT_TRUE(test::waitFor([&] { return row(kitchen) && row(living); }));

    // A finger on the row's right end drags it this far to the left and lets go.
    const auto swipe = [&](QQuickItem *item, int distance) {
        const QPoint start = item->mapToScene(QPointF(item->width() - 10, item->height() / 2)).toPoint();
        QTest::mousePress(&window(), Qt::LeftButton, {}, start);
        for (int dx = 10; dx <= distance; dx += 10)
            QTest::mouseMove(&window(), start - QPoint(dx, 0), 5);
        QTest::mouseRelease(&window(), Qt::LeftButton, {}, start - QPoint(distance, 0));
    };

    ASSERT_TRUE(apptest::tap(window(), u"deviceRow-"_qs + kitchen));
    EXPECT_EQ(client.selectedID(), kitchen);

    // Part of the way: the button shows, and a tap on it forgets; the selection stays.
    QPointer<QQuickItem> swiped = row(living);
    swipe(swiped, 60);
    QQuickItem *forget = swiped->findChild<QQuickItem *>(u"forgetButton"_qs);
    ASSERT_TRUE(forget);
    ASSERT_TRUE(test::waitFor([&] { return forget->isVisible(); }));
    EXPECT_EQ(client.tvs().size(), 2u);
    QTest::mouseClick(&window(), Qt::LeftButton, {}, swiped->mapToScene(QPointF(swiped->width() - 20, 10)).toPoint());
    ASSERT_TRUE(test::waitFor([&] { return client.tvs().size() == 1; }));
    EXPECT_EQ(client.tvs().front().id, kitchen);
    EXPECT_EQ(client.selectedID(), kitchen);
    ASSERT_TRUE(test::waitFor([&] { return !swiped; }));   // its row is gone from the sheet

    // All the way: forgotten at once, and with it the selection.
    ASSERT_TRUE(test::waitFor([&] { return listSettled() && (swiped = row(kitchen)); }));
    swipe(swiped, int(swiped->width()));
    ASSERT_TRUE(test::waitFor([&] { return client.tvs().empty(); }));
    EXPECT_EQ(client.selectedID(), std::nullopt);
    ASSERT_TRUE(test::waitFor([&] { return !swiped; }));
}

// The mouse or a finger on the window: press, move and release at points of the scene.
struct Pointer {
    QQuickWindow &window;
    bool touch = false;

    void press(QPoint at) const
    {
        if (touch)
            QTest::touchEvent(&window, apptest::touchScreen()).press(0, at);
        else
            QTest::mousePress(&window, Qt::LeftButton, {}, at);
    }
    void move(QPoint to) const
    {
        if (touch)
            QTest::touchEvent(&window, apptest::touchScreen()).move(0, to);
        else
            QTest::mouseMove(&window, to);
    }
    void release(QPoint at) const
    {
        if (touch)
            QTest::touchEvent(&window, apptest::touchScreen()).release(0, at);
        else
            QTest::mouseRelease(&window, Qt::LeftButton, {}, at);
    }
    void tap(QPoint at) const
    {
        press(at);
        release(at);
    }
    // From the row's right end this far to the left, in small steps, still pressed.
    QPoint drag(QQuickItem *row, int distance) const
    {
        const QPoint start = row->mapToScene(QPointF(row->width() - 10, row->height() / 2)).toPoint();
        press(start);
        for (int dx = 10; dx <= distance; dx += 10)
            move(start - QPoint(dx, 0));
        return start - QPoint(distance, 0);
    }
    void swipe(QQuickItem *row, int distance) const { release(drag(row, distance)); }
};

TEST_F(SheetsEndToEnd, ASwipedRowClosesOnATapAndOnlyItsButtonOrAFullSwipeForgets)
{
    pairAndConnect();   // a computer among the rows, which an announcement marks as seen
    client.addTV({u"Bucătărie"_qs, TVBrand::samsung, u"192.168.1.21"_qs});
    client.addTV({u"Sufragerie"_qs, TVBrand::lg, u"192.168.1.20"_qs});
    ASSERT_EQ(client.tvs().size(), 2u);
    const QString kitchen = client.tvs()[0].id, living = client.tvs()[1].id;
    const std::optional<QString> selected = client.selectedID();
    ASSERT_NO_FATAL_FAILURE(showSettings());
    const auto row = [&](const QString &device) {
        return QPointer<QQuickItem>(apptest::findItem(window(), u"deviceRow-"_qs + device));
    };
    ASSERT_TRUE(test::waitFor([&] { return row(id) && row(kitchen) && row(living); }));
    const auto faceX = [](QQuickItem *item) { return item->findChild<QQuickItem *>(u"rowFace"_qs)->x(); };
    const auto open = [&](QQuickItem *item) { return test::waitFor([&] { return item && faceX(item) == -90; }); };
    const auto closed = [&](QQuickItem *item) { return test::waitFor([&] { return item && faceX(item) == 0; }); };
    const auto faceCentre = [](QQuickItem *item) {
        QQuickItem *face = item->findChild<QQuickItem *>(u"rowFace"_qs);
        return face->mapToScene(QPointF(face->width() / 2, face->height() / 2)).toPoint();
    };
    const auto buttonCentre = [](QQuickItem *item) {
        return item->mapToScene(QPointF(item->width() - 45, item->height() / 2)).toPoint();
    };

    // Part of the way shows "Uită"; a tap on the row then only closes it: nothing forgotten, nothing
    // selected. With the mouse, then with a finger, inside the sheet's scrolling list.
    for (const bool touch : {false, true}) {
        SCOPED_TRACE(touch ? "touch" : "mouse");
        const Pointer pointer{window(), touch};
        const QPointer<QQuickItem> swiped = row(kitchen);
        pointer.swipe(swiped, 60);
        ASSERT_TRUE(open(swiped));
        EXPECT_TRUE(swiped->findChild<QQuickItem *>(u"forgetButton"_qs)->isVisible());
        pointer.tap(faceCentre(swiped));
        ASSERT_TRUE(closed(swiped));
        EXPECT_EQ(client.tvs().size(), 2u);
        EXPECT_EQ(client.selectedID(), selected);
        EXPECT_EQ(row(kitchen), swiped);
    }

    // The computer's row, swiped while its host is announced on the network: the row takes the
    // news ("în rețea") and stays under the finger, then open; a device added meanwhile neither.
    const Pointer finger{window(), true};
    const QPointer<QQuickItem> computer = row(id);
    const QPoint held = finger.drag(computer, 60);
    TestServicePublisher announcement(u"Test Mac "_qs + QUuid::createUuid().toString(QUuid::Id128).left(8),
                                      computerServiceType, controlPort, {"id=" + id.toUtf8(), "platform=mac"},
                                      host->address());
    ASSERT_TRUE(announcement.waitEstablished()) << announcement.error().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return client.nearby().contains(id); }));
    ASSERT_TRUE(test::waitFor([&] { return computer && computer->findChild<QQuickItem *>(u"nearbyText"_qs)->isVisible(); }));
    finger.release(held);
    ASSERT_TRUE(open(computer));
    client.addTV({u"Dormitor"_qs, TVBrand::androidTV, u"192.168.1.30"_qs});
    ASSERT_EQ(client.tvs().size(), 3u);
    ASSERT_TRUE(test::waitFor([&] { return row(client.tvs()[2].id); }));
    EXPECT_EQ(row(id), computer);
    EXPECT_TRUE(open(computer));
    screenshot(u"settings-sheet-row-swiped"_qs);

    // "Uită" forgets it.
    finger.tap(buttonCentre(computer));
    ASSERT_TRUE(test::waitFor([&] { return client.computers().empty(); }));
    ASSERT_TRUE(test::waitFor([&] { return !computer; }));
    EXPECT_EQ(client.tvs().size(), 3u);

    // A full swipe forgets at once.
    ASSERT_TRUE(test::waitFor([&] { return listSettled(); }));
    const QPointer<QQuickItem> full = row(kitchen);
    finger.swipe(full, int(full->width()));
    ASSERT_TRUE(test::waitFor([&] { return client.tvs().size() == 2; }));
    EXPECT_NE(client.tvs().front().id, kitchen);
    ASSERT_TRUE(test::waitFor([&] { return !full; }));
}

// One row at a time shows "Uită", and while it does a tap elsewhere in the list only closes it;
// "Uită" forgets one device, however fast a second click follows the first.
TEST_F(SheetsEndToEnd, OneRowShowsItsButtonAtATimeAndAForgetTakesOneDevice)
{
    int address = 20;
    for (const QString &name : {u"Bucătărie"_qs, u"Sufragerie"_qs, u"Dormitor"_qs, u"Birou"_qs, u"Hol"_qs})
        client.addTV({name, TVBrand::lg, u"192.168.1.%1"_qs.arg(address++)});
    ASSERT_EQ(client.tvs().size(), 5u);
    QStringList tvs;
    for (const TVDevice &tv : client.tvs())
        tvs << tv.id;
    const std::optional<QString> selected = client.selectedID();
    ASSERT_NO_FATAL_FAILURE(showSettings());
    const auto row = [&](const QString &device) {
        return QPointer<QQuickItem>(apptest::findItem(window(), u"deviceRow-"_qs + device));
    };
    ASSERT_TRUE(test::waitFor([&] { return std::all_of(tvs.begin(), tvs.end(), row); }));
    const auto faceX = [&](const QString &device) {
        QQuickItem *item = row(device);
        return item ? item->findChild<QQuickItem *>(u"rowFace"_qs)->x() : 1.0;
    };
    const auto openRows = [&] {
        QStringList open;
        for (const QString &device : tvs)
            if (faceX(device) < 0)
                open << device;
        return open;
    };
    // Every row at rest, open (at the button's width) or closed, and these the open ones.
    const auto settlesTo = [&](const QStringList &open) {
        return test::waitFor([&] {
            return openRows() == open && std::all_of(tvs.begin(), tvs.end(), [&](const QString &device) {
                return !row(device) || faceX(device) == 0 || faceX(device) == -90;
            });
        });
    };
    const auto centre = [](QQuickItem *item) {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    };
    const auto buttonCentre = [](QQuickItem *item) {
        return item->mapToScene(QPointF(item->width() - 45, item->height() / 2)).toPoint();
    };
    const Pointer mouse{window(), false};
    const auto openOnly = [&](const QString &device) {
        mouse.swipe(row(device), 60);
        return settlesTo({device});
    };

    // Two rows swiped open one after the other: only the second shows its button.
    ASSERT_TRUE(openOnly(tvs[0]));
    ASSERT_TRUE(openOnly(tvs[1]));

    // With one open, a tap on another row only closes it: nothing selected, nothing forgotten.
    mouse.tap(centre(row(tvs[3])));
    EXPECT_TRUE(settlesTo({}));
    EXPECT_EQ(client.selectedID(), selected);
    EXPECT_EQ(client.tvs().size(), 5u);

    // A tap elsewhere in the list (the add button below the rows) only closes it too.
    ASSERT_TRUE(openOnly(tvs[2]));
    ASSERT_TRUE(apptest::tap(window(), u"addDeviceButton"_qs));
    EXPECT_TRUE(settlesTo({}));
    EXPECT_FALSE(screen->showPairing());

    // A double click on "Uită": one device forgotten.
    ASSERT_TRUE(openOnly(tvs[0]));
    QTest::mouseDClick(&window(), Qt::LeftButton, {}, buttonCentre(row(tvs[0])));
    ASSERT_TRUE(test::waitFor([&] { return client.tvs().size() == 4u; }));
    ASSERT_TRUE(test::waitFor([&] { return listSettled(); }));
    EXPECT_EQ(client.tvs().size(), 4u);
    EXPECT_EQ(client.tvs().front().id, tvs[1]);
    EXPECT_EQ(client.selectedID(), selected);

    // The second click of a double click coming once the next row has moved up under the pointer:
    // it lands on that row, which neither takes it nor goes.
    ASSERT_TRUE(openOnly(tvs[1]));
    const QPoint at = buttonCentre(row(tvs[1]));
    QTest::mouseClick(&window(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(test::waitFor([&] {
        QQuickItem *next = row(tvs[2]);
        return next && QRectF(next->mapToScene(QPointF()), next->size()).contains(at);
    }));
    QTest::mouseClick(&window(), Qt::LeftButton, {}, at, 50);
    ASSERT_TRUE(test::waitFor([&] { return listSettled(); }));
    EXPECT_TRUE(settlesTo({}));
    EXPECT_EQ(client.tvs().size(), 3u);
    EXPECT_EQ(client.tvs().front().id, tvs[2]);
    EXPECT_EQ(client.selectedID(), selected);
}

// A computer announced on the network while the sheet is open is news for its row alone: that row
// learns "în rețea" in place, the others are neither touched nor rebuilt, and the list is never reset.
TEST_F(SheetsEndToEnd, AnAnnouncementChangesOnlyItsDevicesRow)
{
    pairAndConnect();
    client.addTV({u"Bucătărie"_qs, TVBrand::samsung, u"192.168.1.21"_qs});
    client.addTV({u"Sufragerie"_qs, TVBrand::lg, u"192.168.1.20"_qs});
    ASSERT_EQ(client.tvs().size(), 2u);
    const QStringList devices{id, client.tvs()[0].id, client.tvs()[1].id};
    ASSERT_NO_FATAL_FAILURE(showSettings());
    const auto row = [&](const QString &device) {
        return QPointer<QQuickItem>(apptest::findItem(window(), u"deviceRow-"_qs + device));
    };
    ASSERT_TRUE(test::waitFor([&] { return std::all_of(devices.begin(), devices.end(), row); }));
    QList<QPointer<QQuickItem>> before;
    for (const QString &device : devices)
        before << row(device);

    QAbstractItemModel *rows = settingsModel()->deviceRowModel();
    QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted), removed(rows, &QAbstractItemModel::rowsRemoved),
        moved(rows, &QAbstractItemModel::rowsMoved), changed(rows, &QAbstractItemModel::dataChanged),
        reset(rows, &QAbstractItemModel::modelReset), layout(rows, &QAbstractItemModel::layoutChanged);
    TestServicePublisher announcement(u"Test Mac "_qs + QUuid::createUuid().toString(QUuid::Id128).left(8),
                                      computerServiceType, controlPort, {"id=" + id.toUtf8(), "platform=mac"},
                                      host->address());
    ASSERT_TRUE(announcement.waitEstablished()) << announcement.error().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return client.nearby().contains(id); }));
    const auto seen = [](QQuickItem *item) {
        return item && item->findChild<QQuickItem *>(u"nearbyText"_qs)->isVisible();
    };
    ASSERT_TRUE(test::waitFor([&] { return seen(before[0]); }));

    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(layout.count(), 0);
    const QVariantList shown = test::rowMaps(rows);
    ASSERT_EQ(shown.size(), devices.size());
    int computerRow = -1;
    for (int i = 0; i < int(shown.size()); ++i)
        if (shown[i].toMap().value(u"deviceID"_qs) == id)
            computerRow = i;
    ASSERT_GE(computerRow, 0);
    ASSERT_EQ(changed.count(), 1);
    const QList<QVariant> &change = changed.front();
    EXPECT_EQ(change.at(0).toModelIndex().row(), computerRow);
    EXPECT_EQ(change.at(1).toModelIndex().row(), computerRow);
    QList<QByteArray> roles;
    for (int role : change.at(2).value<QList<int>>())
        roles << rows->roleNames().value(role);
    EXPECT_EQ(roles, QList<QByteArray>{"nearby"});
    for (qsizetype i = 0; i < devices.size(); ++i)
        EXPECT_EQ(row(devices[i]), before[i]) << "the delegate of " << devices[i].toStdString() << " was rebuilt";
}

TEST_F(SheetsEndToEnd, TheManualAddressFieldDropsBlanksAtItsEndsAsTheyAreTyped)
{
    ASSERT_NO_FATAL_FAILURE(showSettings());
    QQuickItem *scroll = apptest::findItem(window(), u"settingsScroll"_qs);
    QQuickItem *field = apptest::findItem(window(), u"tailscaleField"_qs);
    ASSERT_TRUE(scroll && field);
    scroll->setProperty("contentY", field->mapToItem(scroll->childItems().value(0), QPointF()).y() - 100);
    ASSERT_TRUE(test::waitFor([&] { return apptest::tap(window(), u"tailscaleField"_qs); }));
    ASSERT_TRUE(test::waitFor([&] { return field->hasActiveFocus(); }));

    for (const char c : std::string_view(" 100.64.0.9 "))
        QTest::keyClick(&window(), c);
    EXPECT_EQ(Settings::tailscaleManualSetting.read(), u"100.64.0.9"_qs);   // what the client dials
    EXPECT_EQ(field->property("text").toString(), u"100.64.0.9"_qs);
    // The field keeps following the stored value.
    screen->settings()->setTailscaleManual(u"pc.tail.ts.net"_qs);
    EXPECT_EQ(field->property("text").toString(), u"pc.tail.ts.net"_qs);
}

// A sheet whose QML file is missing, as a broken build would have it.
class MissingSheetPresenter : public SheetPresenter {
public:
    using SheetPresenter::SheetPresenter;
    QPointer<QObject> lastModel;

protected:
    void open(RemoteClient &) override
    {
        auto *model = new QObject;
        lastModel = model;
        present(QUrl(u"qrc:/Kelvor/App/Nowhere.qml"_qs), model, {}, u"foaia de probă nu s-a încărcat: "_qs);
    }
};

TEST_F(SheetsEndToEnd, ASheetWhoseFileDoesNotLoadStaysClosed)
{
    MissingSheetPresenter presenter(apptest::findItem(window(), u"appsSheet"_qs), client);
    presenter.setShown(true);
    EXPECT_FALSE(presenter.sheet());
    EXPECT_FALSE(presenter.lastModel);   // deleted with the failure
    const QStringList lines = apptest::logLines(u"SheetsEndToEndTest"_qs);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith(u"foaia de probă nu s-a încărcat: "_qs));
}

} // namespace

#include "SheetsEndToEndTest.moc"
