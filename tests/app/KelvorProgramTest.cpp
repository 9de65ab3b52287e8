// The kelvor program as the desktop starts it (offscreen, with a home of its own): its first log
// line, and a pairing link given to a second kelvor, which the running one opens and connects with.

#include "AppTestSupport.h"

#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/SecretStore.h"
#include "peers/TestDesktopHost.h"
#include "platform/UrlIntake.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrlQuery>
#include <QUuid>

namespace {

// A kelvor process that is ended when the test is done with it.
struct Kelvor : test::ChildProcess {
    explicit Kelvor(const QStringList &arguments = {}) : ChildProcess(QStringLiteral(KELVOR_APP), arguments) {}
};

// Every line of the day's log files, oldest first, with the time cut off.
QStringList rawLogLines()
{
    QStringList lines;
    const QDir folder(AppLog::directory());
    for (const QString &name : folder.entryList({u"*.log"_qs}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
            const qsizetype at = line.indexOf(u" ["_qs);
            if (at >= 0)
                lines << line.mid(at + 1);
        }
    }
    return lines;
}

TEST(KelvorProgram, FirstLineIsTheLaunchWithTheAppSource)
{
    test::TempHome home;
    Kelvor kelvor;
    ASSERT_TRUE(kelvor.process.waitForStarted());
    ASSERT_TRUE(test::waitFor([] { return rawLogLines().contains(u"[app] ContentView: scenă: active"_qs); }))
        << rawLogLines().join(u'\n').toStdString();
    const QStringList lines = rawLogLines();
    EXPECT_EQ(lines.value(0), u"[app] KelvorApp: lansare"_qs);
    EXPECT_EQ(lines.filter(u"lansare"_qs).size(), 1);
}

TEST(KelvorProgram, LeavesNoEmptyFolderBehind)
{
    test::TempHome home;
    {
        Kelvor kelvor;
        ASSERT_TRUE(kelvor.process.waitForStarted());
        ASSERT_TRUE(test::waitFor([] { return rawLogLines().contains(u"[app] ContentView: scenă: active"_qs); }));
    }
    QStringList empty;
    QDirIterator folders(home.path(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        const QString folder = folders.next();
        if (QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            empty << QDir(home.path()).relativeFilePath(folder);
    }
    EXPECT_EQ(empty, QStringList{});
}

TEST(KelvorProgram, ALinkGivenToASecondKelvorPairsInTheRunningOne)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::TempHome home;
    const QString id = u"host-"_qs + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString secret = QUuid::createUuid().toString(QUuid::Id128) + QUuid::createUuid().toString(QUuid::Id128);
    auto host = TestDesktopHost::onFreshLoopback({.secret = secret, .port = controlPort, .id = id, .name = u"Birou"_qs});
    ASSERT_TRUE(host) << "no free loopback address for the host";

    Kelvor running;
    ASSERT_TRUE(running.process.waitForStarted());
    ASSERT_TRUE(test::waitFor([] { return QFileInfo::exists(UrlIntake::socketPath()); }));

    QUrl link(u"kelvor://pair"_qs);
    QUrlQuery query;
    for (const auto &[key, value] : {std::pair{u"id"_qs, id}, {u"n"_qs, u"Birou"_qs}, {u"s"_qs, secret},
                                     {u"p"_qs, u"mac"_qs}, {u"l"_qs, host->address().toString()}})
        query.addQueryItem(key, value);
    link.setQuery(query);
    Kelvor second({link.toString(QUrl::FullyEncoded)});
    ASSERT_TRUE(second.process.waitForFinished(10000));
    EXPECT_EQ(second.process.exitCode(), 0);   // handed over, nothing of its own started

    // The running one stored the computer and its secret, and connected: the host has its motion key.
    ASSERT_TRUE(test::waitFor([&] {
        for (const auto &received : host->received())
            if (std::holds_alternative<Msg::MotionKey>(received.message))
                return true;
        return false;
    }));
    const auto computers = loadPairedComputers();
    ASSERT_EQ(computers.size(), 1u);
    EXPECT_EQ(computers.front().id, id);
    EXPECT_EQ(computers.front().lan, QStringList{host->address().toString()});
    EXPECT_EQ(readSecret(id), secret);
    EXPECT_EQ(rawLogLines().filter(u"lansare"_qs).size(), 1);   // the second never launched the app
    const QString log = rawLogLines().join(u'\n');
    EXPECT_FALSE(log.contains(secret));
    deleteSecret(id);
}

} // namespace
