// The app and the widget program share the stores from two processes; so do these tests.
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/TVStore.h"
#include "TestSupport.h"
#include "platform/Defaults.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

constexpr int kRounds = 150;

struct Peer {
    QProcess process;

    Peer(const QString &home, const QStringList &arguments)
    {
        // The peer inherits this process's environment, with the home replaced so that both work
        // on the same stores. Starting does not wait, so two peers can run side by side.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"KELVOR_HOME"_qs, home);
        process.setProcessEnvironment(environment);
        process.start(QString::fromUtf8(KELVOR_STORE_PEER), arguments);
    }

    // Exit code, with what the peer said on failure.
    int finish()
    {
        // Waits up to 120 seconds. A result of -1 means that the peer did not finish in that time
        // or crashed, as an exit code has meaning after a normal exit alone.
        if (!process.waitForFinished(120000))
            return -1;
        if (process.exitCode() != 0)
            ADD_FAILURE() << process.readAllStandardError().toStdString();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

TEST(SharedStores, AReaderProcessNeverSeesAHalfWrittenOrOlderState)
{
    test::TempHome home;
    // The reader is confirmed as started before the writer is launched, so that its reads can
    // overlap the writes.
    Peer reader(home.path(), {u"read"_qs, QString::number(kRounds)});
    ASSERT_TRUE(reader.process.waitForStarted());
    Peer writer(home.path(), {u"write"_qs, QString::number(kRounds)});
    ASSERT_TRUE(writer.process.waitForStarted());

    EXPECT_EQ(writer.finish(), 0);
    EXPECT_EQ(reader.finish(), 0);

    // And this process reads what the writer left.
    const auto computers = loadPairedComputers();
    // Asserted, since back() on an empty list would be undefined.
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
    // Both peers write to the same store under different prefixes. If one saved from a stale copy,
    // it would drop keys the other had just added, so all 150 of each are looked up.
    Peer first(home.path(), {u"keys"_qs, u"first."_qs, QString::number(kRounds)});
    Peer second(home.path(), {u"keys"_qs, u"second."_qs, QString::number(kRounds)});
    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(second.finish(), 0);
    for (int k = 1; k <= kRounds; ++k) {
        EXPECT_TRUE(sharedDefaults().contains(u"first."_qs + QString::number(k))) << k;
        EXPECT_TRUE(sharedDefaults().contains(u"second."_qs + QString::number(k))) << k;
    }
}

} // namespace
