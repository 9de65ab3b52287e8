// The application catalogue on its own: what it asks of its owner, its time-out on a manual clock
// and queue, and its stores, without a host or a connection object.
#include "ClientTestSupport.h"

#include "Kelvor/client/AppCatalogue.h"
#include "Kelvor/core/AppsCache.h"
#include "Kelvor/core/SharedDefaults.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"
#include "platform/SerialQueue.h"

#include "TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

#include <latch>

namespace {

struct Catalogue {
    Catalogue()
    {
        catalogue->send = [this](const RemoteMessage &message) { sent.push_back(caseName(message)); };
        catalogue->onLoadingChanged = [this] { ++loadingChanges; };
    }

    test::TempHome home;
    MediaClock::Manual clock{100};
    MainQueue::Manual queue;
    std::shared_ptr<AppCatalogue> catalogue = std::make_shared<AppCatalogue>(ClientContext{});
    QStringList sent;
    int loadingChanges = 0;
};

// Keeps the cache's queue busy until released (at the latest when it goes), so a list handed over
// meanwhile is written only when the test says.
class CacheHold {
public:
    CacheHold() { AppCatalogue::cacheWriting().post([gate = m_gate] { gate->wait(); }); }
    ~CacheHold() { m_gate->count_down(); }
    CacheHold(const CacheHold &) = delete;
    CacheHold &operator=(const CacheHold &) = delete;

private:
    std::shared_ptr<std::latch> m_gate = std::make_shared<std::latch>(1);
};

// Results come back in the order their writes were queued: once a task queued behind them is back,
// every one of them was dealt with.
bool cacheResultsDelivered()
{
    const auto back = std::make_shared<bool>(false);
    AppCatalogue::cacheWriting().post<bool>([] { return true; }, [back](bool) { *back = true; });
    return test::waitFor([&] { return *back; });
}

std::vector<MacApp> appsWithIDs(const QStringList &bundleIDs)
{
    std::vector<MacApp> apps;
    for (const QString &id : bundleIDs)
        apps.push_back(MacApp{id.toUpper(), id, std::nullopt});
    return apps;
}

QStringList bundleIDs(const std::vector<MacApp> &apps)
{
    QStringList ids;
    for (const MacApp &app : apps)
        ids << app.bundleID;
    return ids;
}

TEST(AppCatalogue, AsksOnceAtATimeAndStopsWaitingAfterTwentySeconds)
{
    Catalogue c;
    const std::optional<QString> computer = u"c-1"_qs;
    struct Refused { const char *why; bool connected; std::optional<QString> computer; };
    for (const Refused &r : {Refused{"not connected", false, computer}, Refused{"no computer selected", true, {}}}) {
        c.catalogue->request(r.connected, r.computer);
        EXPECT_TRUE(c.sent.isEmpty()) << r.why;
    }

    c.catalogue->request(true, computer);
    c.catalogue->request(true, computer);
    EXPECT_EQ(c.sent, QStringList{u"listApps"_qs}) << "one request at a time";
    EXPECT_TRUE(c.catalogue->isLoading());
    c.clock.set(119.999);
    c.queue.runDue();
    EXPECT_TRUE(c.catalogue->isLoading());
    c.clock.set(120);
    c.queue.runDue();
    EXPECT_FALSE(c.catalogue->isLoading());
    EXPECT_EQ(c.loadingChanges, 2);

    // An answer ends the wait at once; its time-out then changes nothing, even for a catalogue gone.
    c.catalogue->request(true, computer);
    c.catalogue->handle({}, std::nullopt);
    EXPECT_FALSE(c.catalogue->isLoading());
    c.catalogue->request(true, computer);
    c.catalogue.reset();
    c.clock.set(200);
    c.queue.runDue();
}

TEST(AppCatalogue, KeepsTheListAndTheFavouritesOfTheComputerInTheSharedStores)
{
    Catalogue c;
    const std::optional<QString> computer = u"c/1"_qs;
    sharedDefaults().setStringList(AppCatalogue::favoritesKey(*computer), {u"b"_qs, u"gone"_qs});
    c.catalogue->load(computer);
    EXPECT_EQ(c.catalogue->favorites(), (QStringList{u"b"_qs, u"gone"_qs}));

    c.catalogue->handle({MacApp{u"A"_qs, u"a"_qs, std::nullopt}, MacApp{u"B"_qs, u"b"_qs, std::nullopt}}, computer);
    EXPECT_FALSE(c.catalogue->isLoading());
    ASSERT_TRUE(test::waitFor([&] { return c.catalogue->apps().size() == 2u; })) << "shown once written";
    EXPECT_EQ(readAppsCache(*computer).size(), 2u);
    EXPECT_EQ(sharedDefaults().stringList(u"favoriteApps.c/1"_qs), QStringList{u"b"_qs}) << "the id itself names the key";

    c.catalogue->toggleFavorite(u"a"_qs, computer);
    EXPECT_EQ(c.catalogue->favorites(), (QStringList{u"b"_qs, u"a"_qs}));
    c.catalogue->load(std::nullopt);
    EXPECT_TRUE(c.catalogue->apps().empty());
    EXPECT_TRUE(c.catalogue->favorites().isEmpty());
}

// A host may send any list: what is kept of it is bounded, and the cut is logged once.
TEST(AppCatalogue, KeepsAThousandEntriesAndIconsUpToOneMebibyte)
{
    Catalogue c;
    const QString computer = u"c-1"_qs;
    c.catalogue->load(computer);
    struct Case {
        const char *name;
        std::size_t entries;
        qsizetype iconBytes;
        std::size_t kept;
        int icons;
        QStringList logged;
    };
    const Case cases[] = {
        {"all of a list at the bound", 1000, 16, 1000, 1000, {}},
        {"an icon of exactly 1 MiB stays", 3, AppCatalogue::maximumIconBytes, 3, 3, {}},
        {"icons of 1 MiB and a byte are left out, their entries stay", 3, AppCatalogue::maximumIconBytes + 1, 3, 0,
         {u"application list cut: kept 3 of 3 entries, left out 3 icons over 1 MiB"_qs}},
        {"a longer list is cut to its first thousand", 1001, 16, 1000, 1000,
         {u"application list cut: kept 1000 of 1001 entries, left out 0 icons over 1 MiB"_qs}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const qsizetype before = clienttest::clientLogStartingWith(u"application list cut"_qs).size();
        std::vector<MacApp> apps;
        for (std::size_t i = 0; i < row.entries; ++i)
            apps.push_back({u"App %1"_qs.arg(i), u"app.%1"_qs.arg(i), QByteArray(row.iconBytes, 'i')});
        const qsizetype shown = clienttest::clientLogStartingWith(u"lista de aplicații"_qs).size();
        c.catalogue->handle(apps, computer);
        ASSERT_TRUE(test::waitFor([&] { return clienttest::clientLogStartingWith(u"lista de aplicații"_qs).size() > shown; }));

        ASSERT_EQ(c.catalogue->apps().size(), row.kept);
        EXPECT_EQ(c.catalogue->apps().back().bundleID, u"app.%1"_qs.arg(row.kept - 1));
        EXPECT_EQ(QDir(*appsCacheFolder(computer)).entryList({u"*.png"_qs}, QDir::Files).size(), row.icons);
        EXPECT_EQ(clienttest::clientLogStartingWith(u"application list cut"_qs).mid(before), row.logged);
    }
}

// The cache is written off the main thread; a list whose writing ends after another computer was
// loaded stays in its own computer's cache and does not replace what is shown.
TEST(AppCatalogue, AListWrittenAfterAnotherComputerWasLoadedIsNotShown)
{
    Catalogue c;
    const QString first = u"c-1"_qs, second = u"c-2"_qs;
    c.catalogue->load(first);
    c.catalogue->handle({MacApp{u"A"_qs, u"a"_qs, std::nullopt}, MacApp{u"B"_qs, u"b"_qs, std::nullopt}}, first);
    c.catalogue->load(second);
    c.catalogue->handle({MacApp{u"C"_qs, u"c"_qs, std::nullopt}}, second);

    // Written and shown in the order they came: once the second is shown, the first was dealt with.
    ASSERT_TRUE(test::waitFor([&] { return c.catalogue->apps().size() == 1u; }));
    EXPECT_EQ(c.catalogue->apps().front().bundleID, u"c"_qs);
    EXPECT_EQ(readAppsCache(first).size(), 2u);
    EXPECT_EQ(clienttest::clientLogStartingWith(u"lista de aplicații"_qs).last(), u"lista de aplicații: 1"_qs);
}

// However loads and cache writes interleave, what stays on screen is the computer's newest list.
TEST(AppCatalogue, ShowsTheNewestListOfTheComputerLoaded)
{
    const QString mac = u"c-1"_qs, other = u"c-2"_qs;
    struct Run {
        ~Run()
        {
            hold.reset();
            AppCatalogue::cacheWriting().runAndWait([] {});   // nothing is written once the home is gone
        }
        Catalogue c;
        std::optional<CacheHold> hold;
        QList<QStringList> shown;   // every list shown, in order
    };
    using Step = std::function<void(Run &)>;
    const auto load = [](const QString &id) -> Step { return [id](Run &r) { r.c.catalogue->load(id); }; };
    const auto answer = [](const QString &id, const QStringList &list) -> Step {
        return [id, list](Run &r) { r.c.catalogue->handle(appsWithIDs(list), id); };
    };
    const Step hold = [](Run &r) { r.hold.emplace(); };
    // Every list handed over so far is written and read back, and none of it has come back: the
    // main loop has not turned since.
    const Step written = [](Run &) { AppCatalogue::cacheWriting().runAndWait([] {}); };
    const QStringList old{u"old"_qs}, otherList{u"other"_qs}, newer{u"newer"_qs}, older{u"older"_qs};
    struct Case {
        const char *name;
        std::vector<Step> steps;
        QList<QStringList> shown;
    };
    const Case cases[] = {
        {"loaded again while its new list is written", {load(mac), hold, answer(mac, newer), load(mac)}, {old, newer}},
        {"another computer chosen and back while its new list is written",
         {load(mac), hold, answer(mac, newer), load(other), load(mac)},
         {old, otherList, old, newer}},
        {"another computer chosen while its new list is written", {load(mac), hold, answer(mac, newer), load(other)},
         {old, otherList}},
        {"an older list read back after a load read the newer one",
         {load(mac), answer(mac, older), answer(mac, newer), written, load(mac)},
         {old, newer}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        Run r;
        saveAppsCache(appsWithIDs(old), mac);
        saveAppsCache(appsWithIDs(otherList), other);
        r.c.catalogue->onAppsChanged = [&r] { r.shown << bundleIDs(r.c.catalogue->apps()); };
        for (const Step &step : row.steps)
            step(r);
        r.hold.reset();
        ASSERT_TRUE(cacheResultsDelivered());
        EXPECT_EQ(r.shown, row.shown);
        EXPECT_EQ(bundleIDs(readAppsCache(mac)), newer) << "the newest list is the one kept";
    }
}

} // namespace
