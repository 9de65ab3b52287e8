// Applications and favourites: the list a test host serves from its fixture (three applications,
// two with icons) goes through the real app-list cache in the app group's container.
#include "ClientTestSupport.h"

#include "Kelvor/client/LinkRanking.h"
#include "Kelvor/core/AppIcons.h"
#include "Kelvor/core/AppsCache.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/SecretStore.h"
#include "Kelvor/core/TVStore.h"
#include "platform/Defaults.h"
#include "platform/WidgetCenter.h"

#include "RemoteClientProbe.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <ctime>
#include <unistd.h>

namespace {

using namespace clienttest;

const QString notes = u"com.example.notes"_qs;
const QString terminal = u"com.example.terminal"_qs;
const QString calculator = u"com.example.calculator"_qs;

QString favoritesKey(const QString &computerID)
{
    return u"favoriteApps."_qs + computerID;
}

QString cacheFolder(const QString &computerID)
{
    return *appsCacheDirectory() + u'/' + safeFileName(computerID);
}

QStringList files(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

std::vector<MacApp> withoutIcons(std::vector<MacApp> apps)
{
    for (MacApp &app : apps)
        app.icon.reset();
    return apps;
}

class Applications : public PairedComputerTest {
protected:
    void SetUp() override
    {
        PairedComputerTest::SetUp();
        if (IsSkipped())
            return;
        fixture = TestDesktopHost::appsFromFixture(TestDesktopHost::appsFixtureFolder());
        ASSERT_EQ(fixture.size(), 3u);
    }

    // A host serving the fixture, paired at its address; the client is started.
    void connect(bool answersListApps = true)
    {
        TestDesktopHost::Options options = hostOptions();
        options.apps = fixture;
        host = hostOnLoopback(options);
        ASSERT_TRUE(host);
        host->setAnswersListApps(answersListApps);
        pair(u"Birou"_qs, {}, {host->address().toString()});
        client = std::make_unique<RemoteClient>();
        client->start();
        ASSERT_TRUE(test::waitFor([&] { return client->activeID().has_value(); }))
            << clientLog().join(u'\n').toStdString();
    }

    int listRequests() const { return int(streamed<Msg::ListApps>(*host).size()); }

    std::vector<MacApp> fixture;
    std::unique_ptr<TestDesktopHost> host;
    std::unique_ptr<RemoteClient> client;
};

TEST_F(Applications, TheHostsListIsCachedShownAndPrunesTheFavourites)
{
    // From an earlier connection: a cached list whose Notes icon was another picture, that icon
    // already in memory, and two favourites of which the host no longer has one.
    saveAppsCache({{u"Notes"_qs, notes, fixture[1].icon}, {u"Gone"_qs, u"com.example.gone"_qs, std::nullopt}}, id);
    sharedDefaults().setStringList(favoritesKey(id), {u"com.example.gone"_qs, notes});
    const QImage oldIcon = AppIcons::shared().image(notes, id);
    ASSERT_FALSE(oldIcon.isNull());

    ASSERT_NO_FATAL_FAILURE(connect());
    EXPECT_EQ(client->apps().size(), 2u) << "the cached list shows before the host answers";
    EXPECT_EQ(listRequests(), 0) << "a list is asked for by itself only when there is none";
    const quint64 before = WidgetCenter::reloadCount(appGroupID);

    client->requestApps();
    ASSERT_TRUE(test::waitFor([&] { return client->apps().size() == 3; })) << clientLog().join(u'\n').toStdString();
    EXPECT_EQ(client->apps(), withoutIcons(fixture));
    EXPECT_FALSE(client->appsLoading());
    EXPECT_EQ(files(cacheFolder(id)), (QStringList{u"apps.json"_qs, notes + u".png"_qs, terminal + u".png"_qs}));
    QFile list(cacheFolder(id) + u"/apps.json"_qs);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(list.readAll()).array().size(), 3);
    EXPECT_TRUE(clientLog().contains(u"lista de aplicații: 3"_qs));
    EXPECT_EQ(client->favoriteApps(), QStringList{notes});
    EXPECT_EQ(sharedDefaults().stringList(favoritesKey(id)), QStringList{notes});
    EXPECT_EQ(WidgetCenter::reloadCount(appGroupID), before + 1);

    // The icons in memory were dropped: the new files are read.
    EXPECT_EQ(AppIcons::shared().count(), 0);
    const QImage newIcon = AppIcons::shared().image(notes, id);
    EXPECT_EQ(newIcon.convertToFormat(QImage::Format_RGB32), QImage::fromData(*fixture[0].icon).convertToFormat(QImage::Format_RGB32));
    EXPECT_NE(newIcon.pixel(0, 0), oldIcon.pixel(0, 0));
    EXPECT_TRUE(AppIcons::shared().image(calculator, id).isNull());
    EXPECT_EQ(AppIcons::shared().count(), 1) << "a missing icon is not remembered";

    // An empty list empties everything, favourites included.
    host->send(Msg::Apps{});
    ASSERT_TRUE(test::waitFor([&] { return client->apps().empty(); }));
    EXPECT_TRUE(client->favoriteApps().isEmpty());
    EXPECT_EQ(sharedDefaults().stringList(favoritesKey(id)), QStringList());
    EXPECT_EQ(clientLogStartingWith(u"lista de aplicații: "_qs).back(), u"lista de aplicații: 0"_qs);
    EXPECT_EQ(files(cacheFolder(id)), QStringList{u"apps.json"_qs});
}

TEST_F(Applications, OneRequestAtATimeUntilTheAnswerOrTwentySeconds)
{
    ASSERT_NO_FATAL_FAILURE(connect(false));
    // No list yet: the verified hello asked for one.
    ASSERT_TRUE(test::waitFor([&] { return listRequests() == 1; }));
    EXPECT_TRUE(client->appsLoading());

    client->requestApps();
    ASSERT_TRUE(markStream(*RemoteClientProbe::links(*client).at(0), *host));
    EXPECT_EQ(listRequests(), 1);

    clock.advance(19.999);
    queue->runDue();
    EXPECT_TRUE(client->appsLoading());
    clock.advance(0.001);
    queue->runDue();
    EXPECT_FALSE(client->appsLoading());
    EXPECT_TRUE(client->apps().empty()) << "a time-out keeps the list";

    client->requestApps();
    ASSERT_TRUE(test::waitFor([&] { return listRequests() == 2; }));
    EXPECT_TRUE(client->appsLoading());

    // An answer ends the wait; its time-out then changes nothing.
    host->send(Msg::Apps{fixture});
    ASSERT_TRUE(test::waitFor([&] { return client->apps().size() == 3; }));
    EXPECT_FALSE(client->appsLoading());
    client->requestApps();
    ASSERT_TRUE(test::waitFor([&] { return listRequests() == 3; }));
    clock.advance(20);
    queue->runDue();   // the cancelled time-out of the second request, then the third's
    EXPECT_FALSE(client->appsLoading());
}

TEST_F(Applications, FavouritesToggleAndFollowTheSelection)
{
    pair(u"Birou"_qs, {}, {});
    saveAppsCache(fixture, id);
    sharedDefaults().setStringList(favoritesKey(id), {notes, terminal});
    const TVDevice tv{u"tv-"_qs + id, u"Sufragerie"_qs, TVBrand::lg, u"127.9.9.9"_qs};
    savePairedTVs({tv});
    client = std::make_unique<RemoteClient>();
    client->start();
    // Shown from the stores before any connection exists.
    EXPECT_EQ(client->apps(), withoutIcons(fixture));
    EXPECT_EQ(client->favoriteApps(), (QStringList{notes, terminal}));

    struct Case {
        QString bundleID;
        QStringList after;
    };
    const std::vector<Case> toggles{
        {calculator, {notes, terminal, calculator}},
        {calculator, {notes, terminal}},           // twice: as it was
        {notes, {terminal}},
        {notes, {terminal, notes}},                // a favourite toggled twice moves to the end
    };
    quint64 reloads = WidgetCenter::reloadCount(appGroupID);
    for (const Case &c : toggles) {
        client->toggleFavorite(c.bundleID);
        EXPECT_EQ(client->favoriteApps(), c.after) << c.bundleID.toStdString();
        EXPECT_EQ(sharedDefaults().stringList(favoritesKey(id)), c.after);
        EXPECT_EQ(WidgetCenter::reloadCount(appGroupID), ++reloads);
    }

    // A TV has no applications; toggling changes nothing while it is selected.
    client->select(tv.id);
    EXPECT_TRUE(client->apps().empty());
    EXPECT_TRUE(client->favoriteApps().isEmpty());
    reloads = WidgetCenter::reloadCount(appGroupID);
    client->toggleFavorite(calculator);
    EXPECT_TRUE(client->favoriteApps().isEmpty());
    EXPECT_EQ(WidgetCenter::reloadCount(appGroupID), reloads);
    client->requestApps();   // nothing to ask while nothing is connected and no computer selected
    EXPECT_FALSE(client->appsLoading());

    client->select(id);
    EXPECT_EQ(client->apps().size(), 3u);
    EXPECT_EQ(client->favoriteApps(), (QStringList{terminal, notes}));
}

TEST_F(Applications, AnIdOfDotsFromAPairingLinkKeepsTheCacheInsideItsFolder)
{
    // The id of a pairing link is anyone's to write, and the cache names a folder after it.
    const QString apps = *appsCacheDirectory();
    const QString container = QFileInfo(apps).path();
    QStringList folders;
    for (const QString &hostile : {u".."_qs, u"."_qs, u"../.."_qs}) {
        SCOPED_TRACE(hostile.toStdString());
        TestDesktopHost::Options options = hostOptions();
        options.id = hostile;
        options.apps = fixture;
        host = hostOnLoopback(options);
        ASSERT_TRUE(host);
        if (!client) {
            client = std::make_unique<RemoteClient>();
            client->start();
        }
        QUrl link(u"kelvor://pair"_qs);
        QUrlQuery query;
        query.setQueryItems({{u"id"_qs, hostile}, {u"n"_qs, u"Birou"_qs}, {u"s"_qs, secret}, {u"p"_qs, u"mac"_qs},
                             {u"l"_qs, host->address().toString()}});
        link.setQuery(query);
        ASSERT_EQ(client->openLink(link), RemoteClient::OpenedLink{u"Birou"_qs});
        ASSERT_TRUE(test::waitFor([&] { return client->apps().size() == 3; })) << clientLog().join(u'\n').toStdString();
        deleteSecret(hostile);

        folders << safeFileName(hostile);
        EXPECT_EQ(files(apps + u'/' + folders.back()),
                  (QStringList{u"apps.json"_qs, notes + u".png"_qs, terminal + u".png"_qs}));
    }
    EXPECT_EQ(folders, (QStringList{u"__"_qs, u"_"_qs, u".._.."_qs}));
    folders.sort();
    EXPECT_EQ(QDir(apps).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name), folders);

    // Nothing of the cache anywhere but in those folders: not in "Apps", the container or above.
    QDirIterator all(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (all.hasNext()) {
        const QFileInfo file(all.next());
        if (file.fileName() == u"apps.json"_qs || file.suffix() == u"png"_qs) {
            EXPECT_EQ(QFileInfo(file.path()).path(), apps) << file.filePath().toStdString();
        }
    }
    EXPECT_FALSE(QFile::exists(container + u"/apps.json"_qs));
}

// The processor time the calling thread has used, in seconds.
double threadSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// This process's resident memory in bytes.
qint64 residentBytes()
{
    QFile statm(u"/proc/self/statm"_qs);
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

// A host answering one request with ten lists of 300,000 entries (13 MiB each), back to back: the
// main thread stays free to read on, every ping is answered in time, the link stays, and the memory
// comes back. The host is a program of its own, so its time and memory count neither way; the media
// clock follows real time and the tick runs every second of it, as the app's own timers would.
TEST_F(PairedComputerTest, TenHugeListsKeepTheLinkAnsweredAndGiveTheMemoryBack)
{
    if (test::sanitizedBuild)
        GTEST_SKIP() << "a sanitizer build's stalls and memory say nothing here, and its host takes minutes";
    const QString address = silentLoopbackAddress();
    QProcess host;
    QByteArray hostErrors;
    ASSERT_TRUE(startHostProgram(host, QString::fromUtf8(KELVOR_PEER_DESKTOP_HOST), address, secret,
                                 {u"--id"_qs, id, u"--name"_qs, u"Birou"_qs, u"--generated-apps"_qs, u"300000"_qs,
                                  u"--apps-answers"_qs, u"10"_qs},
                                 &hostErrors))
        << hostErrors.toStdString();
    pair(u"Birou"_qs, {}, {address});
    auto client = std::make_unique<RemoteClient>();

    const qint64 before = residentBytes();
    // Stalls are counted in the main thread's own processor time: on a loaded machine the thread
    // also waits for a processor, which no program can help.
    QElapsedTimer elapsed;
    qint64 last = 0, lastTick = 0, worstWallGap = 0;
    double lastBusy = threadSeconds(), worstGap = 0;
    double worstPongAge = 0;
    std::shared_ptr<Link> link;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        const qint64 now = elapsed.elapsed();
        const double busy = threadSeconds();
        worstGap = std::max(worstGap, busy - lastBusy);
        worstWallGap = std::max(worstWallGap, now - last);
        lastBusy = busy;
        last = now;
        clock.set(1000 + double(now) / 1000);
        if (now - lastTick >= 1000) {
            lastTick = now;
            client->tick();
        }
        if (link && link->isReady())
            worstPongAge = std::max(worstPongAge, clock.value() - link->lastPong);
    });
    elapsed.start();
    driver.start(5);
    client->start();
    ASSERT_TRUE(waitForLinks(*client, 1, u"lan:"_qs + address)) << clientLog().join(u'\n').toStdString();
    link = RemoteClientProbe::links(*client).front();

    const auto handled = [] {
        return clientLogStartingWith(u"application list cut: kept 1000 of 300000 entries"_qs).size() == 10
               && clientLogStartingWith(u"lista de aplicații: 1000"_qs).size() == 10;
    };
    ASSERT_TRUE(test::waitFor(handled, 120000)) << clientLog().join(u'\n').toStdString();
    const double listsDone = clock.value();
    ASSERT_TRUE(test::waitFor([&] { return link->lastPong > listsDone; })) << "a ping after the lists is answered";

    EXPECT_FALSE(link->closed());
    EXPECT_EQ(RemoteClientProbe::links(*client), std::vector<std::shared_ptr<Link>>{link}) << "the same link all along";
    EXPECT_LT(worstPongAge, LinkRanking::pongLimit);
    EXPECT_LT(worstGap, 0.25) << "the main thread's longest stall, seconds of its processor time";
    std::printf("longest main-thread stall %.0f ms of processor time (%lld ms by the wall clock), oldest pong %.2f s\n",
                worstGap * 1000, static_cast<long long>(worstWallGap), worstPongAge);

    constexpr qint64 slack = 20 * 1024 * 1024;
    test::waitFor([&] { return residentBytes() <= before + slack; }, 5000);
    const qint64 after = residentBytes();
    std::printf("resident memory %lld MB before, %lld MB after\n", static_cast<long long>(before >> 20), static_cast<long long>(after >> 20));
    EXPECT_LE(after, before + slack);
    driver.stop();
}

} // namespace
