// The application catalogue on its own: what it asks of its owner, its time-out on a manual clock
// and queue, and its stores, without a host or a connection object.
#include "Kelvor/client/AppCatalogue.h"
#include "Kelvor/core/AppsCache.h"
#include "Kelvor/core/SharedDefaults.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(readAppsCache(*computer).size(), 2u);
    EXPECT_EQ(c.catalogue->apps().size(), 2u);
    EXPECT_EQ(sharedDefaults().stringList(u"favoriteApps.c/1"_qs), QStringList{u"b"_qs}) << "the id itself names the key";

    c.catalogue->toggleFavorite(u"a"_qs, computer);
    EXPECT_EQ(c.catalogue->favorites(), (QStringList{u"b"_qs, u"a"_qs}));
    c.catalogue->load(std::nullopt);
    EXPECT_TRUE(c.catalogue->apps().empty());
    EXPECT_TRUE(c.catalogue->favorites().isEmpty());
}

} // namespace
