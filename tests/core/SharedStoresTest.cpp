// The app and the widget program share the stores from several threads and two processes; so do
// these tests. Every read-change-write of a shared key must survive the others.
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/PairingLink.h"
#include "Kelvor/core/SecretStore.h"
#include "Kelvor/core/TVStore.h"
#include "Kelvor/core/Targets.h"
#include "StorePeerProcess.h"
#include "StoreTestSupport.h"
#include "TestSupport.h"
#include "platform/Defaults.h"
#include "platform/WidgetCenter.h"

#include <QSet>
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <thread>

namespace {

constexpr int kRounds = 150;

// Ids in a form the test can print, in sorted order.
std::vector<std::string> sorted(const QSet<QString> &ids)
{
    std::vector<std::string> out;
    for (const QString &id : ids)
        out.push_back(id.toStdString());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> tvIDs()
{
    QSet<QString> ids;
    for (const TVDevice &tv : loadPairedTVs())
        ids.insert(tv.id);
    return sorted(ids);
}

std::vector<std::string> computerIDs()
{
    QSet<QString> ids;
    for (const Computer &computer : loadPairedComputers())
        ids.insert(computer.id);
    return sorted(ids);
}

// What one writer does and leaves, in a thread here or in the peer process: it remembers TVs and
// computers under ids of its own, asks for widget reloads, then forgets every other one of them.
// The same rule is written out in the store peer.
struct Writer {
    QString prefix;
    int count;

    QString tv(int k) const { return prefix + u"tv"_qs + QString::number(k); }
    QString computer(int k) const { return prefix + u"pc"_qs + QString::number(k); }
    bool kept(int k) const { return k % 2 == 1; }
};

TEST(SharedStores, ThreadsRememberingAndForgettingLoseNothing)
{
    KELVOR_REQUIRE_TEST_ENV();   // computers keep their secrets in the keyring
    test::TempHome home;
    std::vector<Writer> writers;
    for (int t = 0; t < 4; ++t)
        writers.push_back({test::uniqueId(u"w"_qs + QString::number(t)) + u'.', 50});

    std::latch start(qsizetype(writers.size()));
    std::vector<std::thread> threads;
    for (const Writer &w : writers) {
        threads.emplace_back([&start, w] {
            start.arrive_and_wait();
            for (int k = 1; k <= w.count; ++k) {
                rememberTV(TVDevice{w.tv(k), u"TV"_qs, TVBrand::lg, u"10.0.0.2"_qs});
                if (k <= 10)
                    rememberComputer(PairingLink{w.computer(k), u"PC"_qs, HostPlatform::windows,
                                                 u"0123456789abcdef0123456789abcdef"_qs, {}, {}});
                WidgetCenter::reloadAllTimelines(appGroupID);
            }
            for (int k = 1; k <= w.count; ++k) {
                if (w.kept(k))
                    continue;
                forgetTV(w.tv(k));
                if (k <= 10)
                    forgetComputer(w.computer(k));
            }
        });
    }
    for (auto &thread : threads)
        thread.join();

    QSet<QString> expectedTVs, expectedComputers;
    for (const Writer &w : writers) {
        for (int k = 1; k <= w.count; ++k) {
            if (!w.kept(k))
                continue;
            expectedTVs.insert(w.tv(k));
            if (k <= 10)
                expectedComputers.insert(w.computer(k));
        }
    }
    EXPECT_EQ(tvIDs(), sorted(expectedTVs));
    EXPECT_EQ(computerIDs(), sorted(expectedComputers));
    EXPECT_EQ(WidgetCenter::reloadCount(appGroupID), quint64(writers.size()) * 50);
    // Whoever forgot last, the selection names a computer that is still paired.
    const auto selected = sharedDefaults().string(selectedComputerIDKey);
    ASSERT_TRUE(selected);
    EXPECT_TRUE(expectedComputers.contains(*selected)) << selected->toStdString();
    for (const QString &id : expectedComputers)
        deleteSecret(id);
}

TEST(SharedStores, TwoWriterProcessesLoseNoRememberedDevice)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::TempHome home;
    const Writer first{test::uniqueId(u"first"_qs) + u'.', 40};
    const Writer second{test::uniqueId(u"second"_qs) + u'.', 40};
    test::StorePeer a(home.path(), {u"remember"_qs, first.prefix, QString::number(first.count)});
    test::StorePeer b(home.path(), {u"remember"_qs, second.prefix, QString::number(second.count)});
    EXPECT_EQ(a.finish(), 0);
    EXPECT_EQ(b.finish(), 0);

    QSet<QString> expectedTVs, expectedComputers;
    for (const Writer &w : {first, second}) {
        for (int k = 1; k <= w.count; k += 2) {
            expectedTVs.insert(w.tv(k));
            if (k <= 10)
                expectedComputers.insert(w.computer(k));
        }
    }
    EXPECT_EQ(tvIDs(), sorted(expectedTVs));
    EXPECT_EQ(computerIDs(), sorted(expectedComputers));
    EXPECT_EQ(WidgetCenter::reloadCount(appGroupID), quint64(first.count + second.count));
    for (const QString &id : expectedComputers)
        deleteSecret(id);
}

TEST(SharedStores, AReaderProcessNeverSeesAHalfWrittenOrOlderState)
{
    test::TempHome home;
    test::StorePeer reader(home.path(), {u"read"_qs, QString::number(kRounds)});
    ASSERT_TRUE(reader.process.waitForStarted());
    test::StorePeer writer(home.path(), {u"write"_qs, QString::number(kRounds)});
    ASSERT_TRUE(writer.process.waitForStarted());

    EXPECT_EQ(writer.finish(), 0);
    EXPECT_EQ(reader.finish(), 0);

    // And this process reads what the writer left.
    const auto computers = loadPairedComputers();
    ASSERT_EQ(computers.size(), size_t(kRounds));
    EXPECT_EQ(computers.back().tailscale, QStringList{u"100.64.0.150"_qs});
    EXPECT_EQ(loadPairedTVs().size(), size_t(kRounds));
    EXPECT_EQ(currentComputer()->id, u"c150"_qs);
    EXPECT_EQ(currentTarget()->id, u"c150"_qs);
    EXPECT_EQ(sharedDefaults().stringList(u"favoriteApps.c/1"_qs)->size(), kRounds);
}

TEST(SharedStores, TwoWriterProcessesLoseNoKey)
{
    test::TempHome home;
    test::StorePeer first(home.path(), {u"keys"_qs, u"first."_qs, QString::number(kRounds)});
    test::StorePeer second(home.path(), {u"keys"_qs, u"second."_qs, QString::number(kRounds)});
    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(second.finish(), 0);
    for (int k = 1; k <= kRounds; ++k) {
        EXPECT_TRUE(sharedDefaults().contains(u"first."_qs + QString::number(k))) << k;
        EXPECT_TRUE(sharedDefaults().contains(u"second."_qs + QString::number(k))) << k;
    }
}

} // namespace
