// Names chosen by others, with markup that points an image at a local listener, restyles, breaks
// lines and reorders text, reach every view of the app in its window (offscreen) and of the watch
// app: a desktop host's introduction and its applications, a pairing link, a TV and a computer
// announced on the network, a paired TV. Each view lays them out as plain text, the listener never
// hears from a view, and a screenshot of each (hostile-*.png in the build folder) shows the
// characters as they are.

#include "AppTestSupport.h"
#include "PlainTextAudit.h"
#include "StillFrames.h"
#include "core/StoreTestSupport.h"

#include "Kelvor/app/KelvorApp.h"
#include "Kelvor/app/PairingPresenter.h"
#include "Kelvor/app/SettingsPresenter.h"
#include "Kelvor/app/AppsPresenter.h"
#include "Kelvor/app/TVRemotePresenter.h"
#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/Names.h"
#include "Kelvor/core/SecretStore.h"
#include "Kelvor/core/TVStore.h"
#include "Kelvor/input/ContentView.h"
#include "Kelvor/tv/TVDiscovery.h"
#include "KelvorWatch/KelvorWatchApp.h"
#include "peers/FreshLoopback.h"
#include "peers/TestServicePublisher.h"
#include "platform/Defaults.h"
#include "platform/WatchSession.h"

#include <QFileInfo>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QUuid>

namespace {

// Every text that shows a name from outside holds this.
const QString markup = QStringLiteral("<img src=");

std::vector<MacApp> hostileApps(const test::ResourceListener &listener)
{
    return {MacApp{test::hostileName(listener, u"app"_qs), u"com.example.hostile"_qs, std::nullopt},
            MacApp{u"Notițe"_qs, u"com.example.notes"_qs, std::nullopt}};
}

// Where a view's texts and pictures are checked: the window, its engine and the listener.
struct Audit {
    QQuickWindow &window;
    QQmlEngine &engine;
    test::ResourceListener &listener;

    // Draws the window into the build folder, then checks every text that shows a hostile name.
    void view(const QString &name) const
    {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(apptest::saveScreenshot(window, u"hostile-"_qs + name));
        const test::TextAudit audit = test::auditTexts(window, markup);
        EXPECT_GT(audit.showing, 0) << "the view shows the names";
        EXPECT_EQ(audit.notPlain, QStringList{});
    }
    // The listener heard nothing but the witness.
    void nothingFetched() const
    {
        ASSERT_TRUE(test::fetchWitnessed(window, engine, listener));
        EXPECT_EQ(listener.paths().filter(u"/witness-"_qs), listener.paths());
    }
};

class HostileNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        KELVOR_REQUIRE_TEST_ENV();
        ASSERT_TRUE(listener.isListening());
        hostile = test::hostileName(listener, u"hello"_qs);
        id = apptest::freshHostID();
        secret = apptest::freshSecret();
        host = apptest::hostOnFreshLoopback(id, secret, hostile, {.apps = hostileApps(listener)});
        ASSERT_TRUE(host) << "no free loopback address for the host";
        // Paired under a plain name; the host's introduction brings its own.
        storeSecret(secret, id);
        tv = TVDevice{u"tv-"_qs + QUuid::createUuid().toString(QUuid::Id128), test::hostileName(listener, u"tv"_qs),
                      TVBrand::lg, peers::freshLoopbackAddress().toString()};
        test::storeDevices({Computer{id, u"Birou"_qs, HostPlatform::mac, {}, {host->address().toString()}}}, {tv}, id);
        app = apptest::showApp(client);
        ASSERT_TRUE(app);
        screen = app->mainScreen();
        ASSERT_TRUE(test::waitFor([&] { return screen->connected(); }));
        ASSERT_TRUE(test::waitFor([&] { return !client.computers().empty() && client.computers().front().name == hostile; }));
    }
    void TearDown() override
    {
        app.reset();
        client.stop();
        if (!id.isEmpty())
            deleteSecret(id);
        for (const QString &other : others)
            deleteSecret(other);
    }

    QQuickWindow &window() { return *app->window(); }
    Audit audit() { return {window(), *app->window()->engine(), listener}; }
    bool settled(SheetPresenter &presenter) { return presenter.sheet() && presenter.sheet()->y() == 10; }

    test::TempHome home;
    test::ResourceListener listener;
    QString hostile, id, secret;
    QStringList others;   // other hosts' keychain accounts
    TVDevice tv;
    std::unique_ptr<TestDesktopHost> host;
    RemoteClient client;
    std::unique_ptr<KelvorApp> app;
    ContentView *screen = nullptr;
};

TEST_F(HostileNames, TheStatusPillAndTheDeviceMenu)
{
    audit().view(u"status-pill"_qs);
    ASSERT_TRUE(apptest::tap(window(), u"statusPill"_qs));
    ASSERT_TRUE(test::waitFor([&] { return apptest::findItem(window(), u"menuRow:"_qs + tv.name); }));
    audit().view(u"device-menu"_qs);
    audit().nothingFetched();
}

TEST_F(HostileNames, TheSettingsSheet)
{
    screen->setShowSettings(true);
    ASSERT_TRUE(test::waitFor([&] { return settled(*app->settings()); }));
    audit().view(u"settings-sheet"_qs);
    audit().nothingFetched();
}

TEST_F(HostileNames, TheApplicationsSheet)
{
    screen->setShowApps(true);
    ASSERT_TRUE(test::waitFor([&] { return settled(*app->apps()); }));
    ASSERT_TRUE(test::waitFor([&] { return apptest::findItem(window(), u"appTile-com.example.hostile"_qs); }));
    audit().view(u"apps-sheet"_qs);
    audit().nothingFetched();
}

TEST_F(HostileNames, TheTVRemoteAndTheConnectingView)
{
    client.select(tv.id);
    ASSERT_TRUE(test::waitFor([&] {
        const QQuickItem *title = apptest::findItem(window(), u"connectingTitle"_qs);
        return title && title->isVisible() && title->property("text").toString().contains(u"\u2068"_qs + tv.name.left(16));   // cut to two lines
    }));
    audit().view(u"connecting-tv"_qs);
    screen->setShowTVRemote(true);
    ASSERT_TRUE(test::waitFor([&] { return settled(*app->tvRemote()); }));
    const QQuickItem *title = apptest::findItem(window(), u"remoteTitle"_qs);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(), tv.name);
    audit().view(u"tv-remote"_qs);
    audit().nothingFetched();
}

// What the pairing sheet shows of others: a TV and an unpaired computer announced on the network,
// then the name a scanned pairing link carries.
TEST_F(HostileNames, ThePairingSheet)
{
    const QString tvName = test::shortHostileName(listener, u"t"_qs);
    const QHostAddress tvAddress = peers::freshLoopbackAddress();
    TestServicePublisher announcedTV(tvName, TVDiscovery::androidTVServiceType, TVDiscovery::androidTVPort, {},
                                     tvAddress);
    ASSERT_TRUE(announcedTV.waitEstablished()) << announcedTV.error().toStdString();
    const QString otherID = apptest::freshHostID();
    const QString otherSecret = apptest::freshSecret();
    others << otherID;
    auto other = apptest::hostOnFreshLoopback(otherID, otherSecret, u"Alt"_qs,
                                               {.announceAs = test::shortHostileName(listener, u"c"_qs)});
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->waitAnnounced());

    // No camera: the sheet lists what the network shows.
    screen->showPairingAction()();
    ASSERT_TRUE(test::waitFor([&] { return settled(*app->pairing()); }));
    ASSERT_TRUE(test::waitFor([&] {
        return test::auditTexts(window(), u"/t>"_qs).showing > 0 && test::auditTexts(window(), u"/c>"_qs).showing > 0;
    }, 20000)) << "the TV and the computer on the network";
    QQuickItem *scroll = apptest::findItem(window(), u"pairingScroll"_qs);
    ASSERT_TRUE(scroll);
    scroll->setProperty("contentY", scroll->property("contentHeight").toDouble() - scroll->height());
    audit().view(u"pairing-sheet-found"_qs);
    QMetaObject::invokeMethod(apptest::findItem(window(), u"confirmButton"_qs), "clicked");
    ASSERT_TRUE(test::waitFor([&] { return !app->pairing()->sheet(); }));

    // The camera shows the other computer's link, whose name is hostile.
    const QString linkName = test::hostileName(listener, u"link"_qs);
    const QImage code = stills::qrCode(apptest::pairingLink(otherID, linkName, otherSecret, other->address()).toEncoded());
    ASSERT_FALSE(code.isNull()) << "qrencode failed";
    app->pairing()->makeFrameSource = [code](QObject *parent) { return new StillFrameSource(code, parent); };
    screen->showPairingAction()();
    ASSERT_TRUE(test::waitFor([&] {
        const QQuickItem *panel = apptest::findItem(window(), u"successPanel"_qs);
        return panel && panel->opacity() == 1;
    }));
    const test::TextAudit paired = test::auditTexts(window(), u"Asociat cu "_qs + Names::isolated(linkName));
    EXPECT_EQ(paired.showing, 1);
    audit().view(u"pairing-sheet-paired"_qs);
    audit().nothingFetched();
}

// The watch app, in this process, shows the names kelvor publishes to it.
TEST(HostileNamesOnTheWatch, TheDeviceListAndTheTrackpadPage)
{
    test::TempHome home;
    test::ResourceListener listener;
    ASSERT_TRUE(listener.isListening());
    const Computer computer{u"c-1"_qs, test::hostileName(listener, u"computer"_qs), HostPlatform::mac, {}, {}};
    const TVDevice tv{u"t-1"_qs, test::hostileName(listener, u"tv"_qs), TVBrand::lg, u"127.0.0.1"_qs};
    test::storeDevices({computer}, {tv}, computer.id);
    test::ChildProcess kelvor(QStringLiteral(KELVOR_APP));
    ASSERT_TRUE(test::waitFor([] { return QFileInfo::exists(WatchSession::socketPath()); }, 20000));

    WatchSession session{WatchSession::Role::watch};
    KelvorWatchApp watch{&session};
    ASSERT_TRUE(watch.show());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(watch.window()));
    QQuickView &window = *watch.window();
    ASSERT_TRUE(test::waitFor([&] { return test::auditTexts(window, tv.name).showing > 0; }, 20000))
        << "the device list came";
    const Audit audit{window, *window.engine(), listener};
    audit.view(u"watch-trackpad"_qs);
    apptest::findItem(window, u"pages"_qs)->setProperty("currentIndex", 1);
    QQuickItem *page = apptest::findItem(window, u"devicesPage"_qs);
    ASSERT_TRUE(test::waitFor([&] { return page->mapToScene({0, 0}) == QPointF(0, 0); }));
    audit.view(u"watch-devices"_qs);
    EXPECT_GT(test::auditTexts(window, computer.name).showing, 0);
    audit.nothingFetched();
    window.close();
}

} // namespace
