// Applications and favourites: the list a test host serves from its fixture (three applications,
// two with icons) goes through the real app-list cache in the app group's container.
#include "ClientTestSupport.h"

#include "Kelvor/core/AppIcons.h"
#include "Kelvor/core/AppsCache.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/SecretStore.h"
#include "Kelvor/core/TVStore.h"
#include "platform/Defaults.h"
#include "platform/WidgetCenter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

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

} // namespace
