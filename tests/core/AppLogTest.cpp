/*
 * Runs the app's log against real files in a temporary home: how lines are tagged, escaped and
 * written, and how day files are limited, pruned, exported and cleared. A log call takes its time
 * at once and leaves the writing to a queue, so tests pass an empty task through runOnQueue() to
 * wait for earlier lines before they look at the disk. The clock, the source and the memory of the
 * first write belong to the whole process; the fixture sets them anew for each test. That first
 * write matters because it prunes old files and brings the header.
 */
#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/AppLogInternal.h"
#include "platform/RegularFile.h"

#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// A private log folder, a settable wall clock and a fresh "process" for every test.
class AppLogTest : public ::testing::Test {
protected:
    // The queue is drained before the reset, so no line left from an earlier test can use up the
    // header and the pruning of this one's first write.
    void SetUp() override
    {
        AppLog::runOnQueue([] {});
        AppLog::internal::resetProcess();
        AppLog::setSource(u"app"_qs);
        // The time every expected line starts with, 14:03:07.125, unless a test sets another.
        setNow(QDateTime(QDate(2026, 12, 14), QTime(14, 3, 7, 125)));
        AppLog::internal::setClock([this] { return m_now; });
    }
    // The clock reads a member of this fixture, so it is taken away, after the last queued line,
    // before the fixture is destroyed.
    void TearDown() override
    {
        AppLog::runOnQueue([] {});
        AppLog::internal::setClock({});
    }

    // The date changes on the writer's queue, because the writer reads the same clock when it
    // composes a header; a change from here could meet such a read halfway.
    void setNow(const QDateTime &date) { AppLog::runOnQueue([&] { m_now = date; }); }
    QString dayFile(const QString &day) const { return AppLog::directory() + u"/app-"_qs + day + u".log"_qs; }
    // Waits for the queued lines, then reads the file. A file that cannot be opened gives an empty
    // list, the same as an empty file.
    static QStringList lines(const QString &path)
    {
        AppLog::runOnQueue([] {});
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList result = QString::fromUtf8(file.readAll()).split(u'\n');
        // Only the empty piece after the final line break is dropped: "a\nb\n" splits into three
        // pieces and gives two lines. Empty lines further up stay and count.
        if (!result.isEmpty() && result.last().isEmpty())
            result.removeLast();
        return result;
    }
    // Makes the folders on the way as well. A failed ASSERT leaves only this helper, not the test
    // that called it.
    static void writeFile(const QString &path, const QByteArray &content, int ageDays = 0)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // The age is set in a second opening, after the content is written and closed, since
        // writing would renew the modification time. It counts from the real present, not from
        // m_now.
        if (ageDays) {
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-ageDays),
                                         QFileDevice::FileModificationTime));
        }
    }

    // Counts back from m_now, as age() does, so a file's name and its age can be made to agree.
    QString dayName(int daysAgo) const { return m_now.addDays(-daysAgo).toString(u"yyyy-MM-dd"_qs); }
    // Sets the entry's own modification time (a link's, not its target's) that many days before now.
    void age(const QString &path, int days) const
    {
        // Split into seconds and nanoseconds: 1500 ms becomes 1 s and 500 × 1,000,000 ns. The two
        // entries are the access and the modification time.
        const qint64 ms = m_now.addDays(-days).toMSecsSinceEpoch();
        const struct timespec times[2] = {{ms / 1000, (ms % 1000) * 1000000}, {ms / 1000, (ms % 1000) * 1000000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
            << path.toStdString();
    }
    // Makes the folder that will hold the link but nothing at the target, so a link to nothing can
    // be made too.
    static void link(const QString &target, const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(QFile::link(target, path)) << path.toStdString();
    }

    test::TempHome home;
    // Read by the clock set in SetUp(), both for the time of a line and for the day of a header.
    QDateTime m_now;
};

// What a folder holds, every entry seen as itself (a link is not followed), by path under it: its
// kind, and its bytes and modification time or where it points.
QMap<QString, QString> contentsOf(const QString &root)
{
    QMap<QString, QString> entries;
    // Hidden and System bring in dot files, broken links and FIFOs, which a plain listing leaves
    // out. Links to folders are not entered. A root that does not exist gives an empty map.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QString shown;
        // Asked first, because isDir() answers for the target of a link and would show a linked
        // folder as a real one.
        if (info.isSymLink()) {
            shown = u"link to "_qs + info.symLinkTarget();
        } else if (info.isDir()) {
            shown = u"folder"_qs;
        } else {
            QFile file(info.filePath());
            // The modification time is part of the text, so a file rewritten with the same bytes
            // still shows up as changed.
            shown = u"file "_qs + QString::number(info.lastModified().toMSecsSinceEpoch()) + u' ' +
                    QString::fromUtf8(file.open(QIODevice::ReadOnly) ? file.readAll() : "unreadable");
        }
        // Keyed by the path under the root; the map keeps its keys sorted, so two snapshots
        // compare whatever order the folder was read in.
        entries.insert(QDir(root).relativeFilePath(info.filePath()), shown);
    }
    return entries;
}

TEST(AppLogTag, IsTheBaseNameOfTheFile)
{
    // Trailing slashes go first, then everything up to the last slash, then the extension:
    // "Kelvor//core//LinkSupport.cpp//" becomes "LinkSupport.cpp" and then "LinkSupport". With
    // nothing between the slashes the tag is empty.
    const struct { const char *identifier, *tag; } cases[] = {
        {"Kelvor/core/Links.cpp", "Links"},
        {"/home/dev/kelvor/Kelvor/client/RemoteClient.cpp", "RemoteClient"},
        {"KelvorWidgets/Intents", "Intents"},
        {"RemoteClient", "RemoteClient"},
        {"Kelvor//core//LinkSupport.cpp//", "LinkSupport"},
        {"", ""},
        {"///", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppLog::tagFor(QString::fromUtf8(c.identifier)), QString::fromUtf8(c.tag)) << c.identifier;
}

TEST(AppLogEscaped, ShowsEveryCharacterThatCouldBreakALine)
{
    struct Case { const char *name; QString text; QString shown; };
    const Case cases[] = {
        {"plain text and other scripts unchanged", u"Studio Mac ș 😀 \"x\""_qs, u"Studio Mac ș 😀 \"x\""_qs},
        {"line break, return and tab", u"a\nb\rc\td"_qs, u"a\\nb\\rc\\td"_qs},
        {"a backslash is doubled, so an escape cannot be faked", u"a\\nb"_qs, u"a\\\\nb"_qs},
        {"terminal escape", u"\x1b[31mred"_qs, u"\\x1b[31mred"_qs},
        {"NUL and DEL", QString(QChar(0)) + u"\x7f"_qs, u"\\x00\\x7f"_qs},
        {"a C1 control (next line)", u"a\u0085b"_qs, u"a\\x85b"_qs},
        {"line and paragraph separators", u"a\u2028b\u2029c"_qs, u"a\\u2028b\\u2029c"_qs},
        {"right-to-left override, as a name would hide its real ending", u"Birou\u202Egpj.exe"_qs,
         u"Birou\\u202egpj.exe"_qs},
        {"every embedding and override, and the pop", u"\u202A\u202B\u202C\u202D"_qs,
         u"\\u202a\\u202b\\u202c\\u202d"_qs},
        {"the isolates", u"\u2066a\u2067b\u2068c\u2069"_qs, u"\\u2066a\\u2067b\\u2068c\\u2069"_qs},
        {"the marks: left-to-right, right-to-left, Arabic letter", u"\u200E\u200F\u061C"_qs,
         u"\\u200e\\u200f\\u061c"_qs},
        {"right-to-left letters themselves are text", u"\u05E9\u05DC\u05D5\u05DD"_qs, u"\u05E9\u05DC\u05D5\u05DD"_qs},
        {"empty", QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Ordinary text has to come out unchanged, so a name in another script stays readable in
        // the log.
        EXPECT_EQ(AppLog::escaped(c.text), c.shown);
    }
}

TEST(AppLogEscaped, JsonKeepsItsMeaningAndLosesWhatCouldDriveATerminal)
{
    struct Case { const char *name; QString json; QString shown; };
    const Case cases[] = {
        {"structure, quotes, escapes and other scripts unchanged", u"{\n    \"n\": \"a\\\"b\\n ș 😀\"\n}\n"_qs,
         u"{\n    \"n\": \"a\\\"b\\n ș 😀\"\n}\n"_qs},
        {"a C1 control JSON leaves raw (the one-byte CSI)", u"\"a\u009B2Jb\""_qs, u"\"a\\u009b2Jb\""_qs},
        {"DEL", u"\"\u007F\""_qs, u"\"\\u007f\""_qs},
        {"a right-to-left override", u"\"x\u202Ey\""_qs, u"\"x\\u202ey\""_qs},
        {"a line separator", u"\"x\u2028y\""_qs, u"\"x\\u2028y\""_qs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = AppLog::escapedJson(c.json);
        EXPECT_EQ(shown, c.shown);
        // The same value as before: only the way of writing it changed.
        EXPECT_EQ(QJsonDocument::fromJson(shown.toUtf8()), QJsonDocument::fromJson(c.json.toUtf8()));
    }
}

TEST_F(AppLogTest, AnEscapedNameCannotForgeALine)
{
    // The part after the line break has the exact shape of a real log line, so written raw it
    // would read as one.
    const QString name = u"Studio\n14:03:07.125 [app] RemoteClient: paired with Evil"_qs;
    // The caller does the escaping: log() itself writes a message with its line breaks as they
    // are.
    AppLog::log(u"reached "_qs + AppLog::escaped(name), u"RemoteClient.cpp"_qs);
    const QStringList got = lines(dayFile(u"2026-12-14"_qs));
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[1], u"14:03:07.125 [app] RemoteClient: reached Studio\\n14:03:07.125 [app] RemoteClient: paired with Evil"_qs);
}

TEST_F(AppLogTest, AFailedWriteNamesItsKeyEscaped)
{
    // The key of a computer's favourites holds the computer's id, which a pairing link chose.
    EXPECT_TRUE(AppLog::written(true, u"favoriteApps.a\nb"_qs, u"RemoteClient.cpp"_qs));
    // written() hands back the result it was given and logs only for a failure; the successful
    // call above leaves no line, which is why the count below is two.
    EXPECT_FALSE(AppLog::written(false, u"favoriteApps.Studio\n14:03:07.125 [app] X: y"_qs, u"RemoteClient.cpp"_qs));
    const QStringList got = lines(dayFile(u"2026-12-14"_qs));
    ASSERT_EQ(got.size(), 2) << "the header and one line";
    EXPECT_EQ(got[1], u"14:03:07.125 [app] RemoteClient: cannot write favoriteApps.Studio\\n14:03:07.125 [app] X: y"_qs);
}

TEST_F(AppLogTest, TheDaysFileStopsAt32MiBWithOneLineSayingSo)
{
    // A day's file close to the limit already (sparse: nothing is really written).
    const QString path = dayFile(u"2026-12-14"_qs);
    writeFile(path, "");
    // Leaves 3000 bytes of room. A line below takes 116 bytes with its line break, so at most 25
    // of the 100 could fit even without the header and the closing line.
    ASSERT_TRUE(QFile::resize(path, AppLog::dailyLimit - 3000));

    for (int i = 0; i < 100; ++i)
        AppLog::log(u"line %1 "_qs.arg(i, 3, 10, QChar(u'0')) + QString(80, u'x'), u"Links.cpp"_qs);
    AppLog::runOnQueue([] {});

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_LE(file.size(), AppLog::dailyLimit);
    // Skips the empty part of the file and reads only what was written in this test.
    ASSERT_TRUE(file.seek(AppLog::dailyLimit - 3000));
    const QStringList tail = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(tail.size(), 3);
    // The file existed already, but this is the first write of the process, so the header still
    // comes first.
    EXPECT_TRUE(tail[0].startsWith(u"\u2014\u2014 app"_qs));
    // Whole lines in order, as many as fit, then the one line that says the day is full.
    for (int i = 1; i < tail.size() - 1; ++i)
        EXPECT_TRUE(tail[i].startsWith(u"14:03:07.125 [app] Links: line %1 "_qs.arg(i - 1, 3, 10, QChar(u'0'))))
            << tail[i].toStdString();
    // This closing line has to fit under the limit too, so room is kept for it, and it is the last
    // one although dozens more were logged.
    EXPECT_EQ(tail.last(),
              u"14:03:07.125 [app] AppLog: the log of 2026-12-14 reached 32 MiB; later lines of the day are dropped"_qs);
    EXPECT_LT(tail.size(), 40);

    // The next day starts a file of its own.
    setNow(QDateTime(QDate(2026, 12, 15), QTime(0, 0, 1)));
    AppLog::log(u"next day"_qs, u"Links.cpp"_qs);
    // No header here: it was written once for the process, in the file of the day before.
    EXPECT_EQ(lines(dayFile(u"2026-12-15"_qs)), QStringList{u"00:00:01.000 [app] Links: next day"_qs});
    EXPECT_EQ(QFileInfo(path).size(), file.size());
}

TEST_F(AppLogTest, AFileAlreadyPastTheLimitGrowsNoFurther)
{
    const QString path = dayFile(u"2026-12-14"_qs);
    writeFile(path, "");
    // Ten bytes past the limit already, so not even the header or the closing line may be added;
    // the size has to stay exactly the same.
    ASSERT_TRUE(QFile::resize(path, AppLog::dailyLimit + 10));
    AppLog::log(u"one"_qs);
    AppLog::log(u"two"_qs);
    AppLog::runOnQueue([] {});
    EXPECT_EQ(QFileInfo(path).size(), AppLog::dailyLimit + 10);
}

// The exit code of the command run as the user nobody; none when this process cannot switch to it.
std::optional<int> exitCodeAsNobody(const QStringList &command)
{
    // setpriv changes the user and the group and drops the extra groups, so no group of this
    // process still opens a file. The bare "--" ends its own options, and what follows is the
    // command.
    QProcess process;
    process.start(u"setpriv"_qs, QStringList{u"--reuid=nobody"_qs, u"--regid=nogroup"_qs, u"--clear-groups"_qs, u"--"_qs} + command);
    // Covers a program that did not start, ran past 30 seconds or crashed; only a normal exit has
    // a code to return.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return process.exitCode();
}

TEST_F(AppLogTest, AnotherUserCannotReadTheLogFolder)
{
    AppLog::log(u"private"_qs);
    AppLog::runOnQueue([] {});
    ASSERT_TRUE(QFile::exists(dayFile(u"2026-12-14"_qs)));

    // The home is open to others, as a user's home folder often is; a file there is readable.
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
    // The control lies in the same home and is readable by all. If nobody can read it, a refusal
    // at the log further down comes from the log's own permissions, not from the way there.
    const QString control = home.path() + u"/readable.txt"_qs;
    writeFile(control, "anyone\n");
    ASSERT_EQ(::chmod(QFile::encodeName(control).constData(), 0644), 0);
    // A refusal proves something only if a reader can run as nobody at all, so a failed control
    // skips the test instead of letting it pass.
    if (exitCodeAsNobody({u"cat"_qs, control}) != 0)
        GTEST_SKIP() << "cannot run a reader as nobody here (scripts/test-env runs the tests as root)";

    EXPECT_NE(exitCodeAsNobody({u"cat"_qs, dayFile(u"2026-12-14"_qs)}), 0);
    // The names of the day files are closed to others as well, not only their content.
    EXPECT_NE(exitCodeAsNobody({u"ls"_qs, AppLog::directory()}), 0);
}

TEST_F(AppLogTest, WritesTheHeaderOnceThenLinesInOrder)
{
    AppLog::log(u"x"_qs, u"Kelvor/client/RemoteClient.cpp"_qs);
    AppLog::log(u"second"_qs);
    AppLog::runOnQueue([] {}); // the header takes the source of the moment it is composed
    AppLog::setSource(u"siri"_qs);
    // An empty second argument is used as given and leaves the tag empty. The call above leaves
    // the argument out and gets the name of this source file as its tag.
    AppLog::log(u"third"_qs, u""_qs);

    const QStringList got = lines(dayFile(u"2026-12-14"_qs));
    // The header and three lines: changing the source midway adds no second header.
    ASSERT_EQ(got.size(), 4);
    const QString launched = m_now.toUTC().toString(u"yyyy-MM-dd HH:mm:ss"_qs) + u" +0000"_qs;
    // The question marks stand where a program that names its version and build shows them, as the
    // peer program's "1.2 (34)" does further down.
    EXPECT_TRUE(got[0].startsWith(u"\u2014\u2014 app ? (?), "_qs)) << got[0].toStdString();
    EXPECT_TRUE(got[0].endsWith(u", pornit "_qs + launched + u" \u2014\u2014"_qs)) << got[0].toStdString();
    EXPECT_EQ(got[1], u"14:03:07.125 [app] RemoteClient: x"_qs);
    EXPECT_EQ(got[2], u"14:03:07.125 [app] AppLogTest: second"_qs);
    EXPECT_EQ(got[3], u"14:03:07.125 [siri] : third"_qs);
}

// A short-lived program logs and quits before the writer gets to its header: the header still
// names the version and build, and the writer never reads the application object it no longer has.
TEST_F(AppLogTest, TheHeaderOfAProgramThatQuitAtOnceNamesItsVersion)
{
    QProcess peer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The other program writes into this test's home, so its file turns up in the log folder read
    // below.
    environment.insert(u"KELVOR_HOME"_qs, home.path());
    peer.setProcessEnvironment(environment);
    peer.start(QString::fromUtf8(KELVOR_STORE_PEER), {u"log"_qs});
    ASSERT_TRUE(peer.waitForFinished(60000));
    ASSERT_EQ(peer.exitStatus(), QProcess::NormalExit) << peer.readAllStandardError().toStdString();
    ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();

    // The clock set here does not reach another process, so the day in the file's name is not
    // known and the folder is listed instead.
    const QStringList files = QDir(AppLog::directory()).entryList({u"app-*.log"_qs}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QStringList got = lines(AppLog::directory() + u'/' + files[0]);
    ASSERT_EQ(got.size(), 2);
    EXPECT_TRUE(got[0].startsWith(u"\u2014\u2014 app 1.2 (34), "_qs)) << got[0].toStdString();
    // Only the end is compared, because the line starts with the real time.
    EXPECT_TRUE(got[1].endsWith(u" [app] StorePeer: done"_qs)) << got[1].toStdString();
}

TEST_F(AppLogTest, MessagesAreWrittenAsTheyAre)
{
    // The line break stays, so the second half becomes a line with no time or tag, and the percent
    // signs are not taken for a format.
    AppLog::log(u"one\ntwo %s %n"_qs, u"Links.cpp"_qs);
    const QStringList got = lines(dayFile(u"2026-12-14"_qs));
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[1], u"14:03:07.125 [app] Links: one"_qs);
    EXPECT_EQ(got[2], u"two %s %n"_qs);
}

TEST_F(AppLogTest, LineKeepsTheDayOfItsCallAndHeaderTheDayOfItsWrite)
{
    // Hold the writer so that the first write of the process runs after midnight.
    std::latch held(1), release(1);
    // runOnQueue() returns only when its task has run, so the blocking task needs a thread of its
    // own; called from here it would wait for a release that comes later in this same thread.
    std::thread blocker([&] {
        AppLog::runOnQueue([&] {
            held.count_down();
            release.wait();
        });
    });
    held.wait();   // the writer is inside the blocking task now

    // Set directly, not through setNow(), which would wait behind the blocked task for good. The
    // writer is held in the latch, so it does not read the date meanwhile.
    m_now = QDateTime(QDate(2026, 12, 14), QTime(23, 59, 59, 990));
    // The line takes its time, 23:59:59.990, during this call and goes to the file of the 14th,
    // though it is written after the date has moved on.
    AppLog::log(u"late"_qs, u"Links.cpp"_qs);
    m_now = QDateTime(QDate(2026, 12, 15), QTime(0, 0, 0, 20));
    // Only now does the writer compose the header, and the clock already says the 15th. The line
    // and its header therefore end up in two different files.
    release.count_down();
    blocker.join();

    EXPECT_EQ(lines(dayFile(u"2026-12-14"_qs)), QStringList{u"23:59:59.990 [app] Links: late"_qs});
    const QStringList next = lines(dayFile(u"2026-12-15"_qs));
    ASSERT_EQ(next.size(), 1);
    EXPECT_TRUE(next[0].startsWith(u"\u2014\u2014 app"_qs));
}

TEST_F(AppLogTest, FirstWriteOfAProcessPrunesDayFilesOlderThanSevenDays)
{
    AppLog::internal::setClock({}); // file ages are real modification times
    const QString dir = AppLog::directory();
    // The last argument puts the modification time that many days back. The limit is seven days,
    // so 8 is pruned and 6 stays; the next two files are just as old but do not have the name of a
    // day file.
    writeFile(dir + u"/app-2026-12-01.log"_qs, "old\n", 8);
    writeFile(dir + u"/app-2026-12-03.log"_qs, "recent\n", 6);
    writeFile(dir + u"/other.log"_qs, "old\n", 8);
    writeFile(dir + u"/notes.txt"_qs, "old\n", 8);

    AppLog::log(u"first"_qs);
    AppLog::runOnQueue([] {});

    EXPECT_FALSE(QFile::exists(dir + u"/app-2026-12-01.log"_qs));
    EXPECT_TRUE(QFile::exists(dir + u"/other.log"_qs));
    EXPECT_TRUE(QFile::exists(dir + u"/app-2026-12-03.log"_qs));
    EXPECT_TRUE(QFile::exists(dir + u"/notes.txt"_qs));

    // Only the first write of a process prunes.
    writeFile(dir + u"/app-2026-11-01.log"_qs, "old\n", 9);
    // The file added above is nine days old and named like a day file, so it would have gone if
    // this second write pruned again.
    AppLog::log(u"second"_qs);
    AppLog::runOnQueue([] {});
    EXPECT_TRUE(QFile::exists(dir + u"/app-2026-11-01.log"_qs));
}

// The pruning takes only the app's own old day files: regular files of its naming, seen in a folder of
// its own. Lines never go through a link, at the folder or at the day's file: a link there is
// replaced by a folder or file of the app's own, and what it pointed to stays as it was.
TEST_F(AppLogTest, PruningAndWritingReachOnlyTheAppsOwnFiles)
{
    // Files made here get the real time from the system, so the log's clock is set to the present
    // as well; dayName() and age() count back from that same moment.
    setNow(QDateTime::currentDateTime());
    const QString dir = AppLog::directory();
    const QString today = u"app-"_qs + dayName(0) + u".log"_qs;
    // plant prepares the log folder, and a folder outside it if the case needs one. kept names
    // what must still be there after the first write, besides the file of the day.
    struct Case {
        const char *name;
        std::function<void(const QString &outside)> plant;
        QStringList kept;   // what the log folder still holds besides the day's file, as it was
    };
    // Twenty days is well past the limit, so whatever carries this name stays because of what it
    // is, not because of its age.
    const QString old = u"app-"_qs + dayName(20) + u".log"_qs;
    const Case cases[] = {
        {"the app's own day files: older than seven days go, the rest stay",
         [&](const QString &) {
             // Of the three, 20 and 8 days are past the limit and go; the file of 6 days is the
             // only one listed as kept.
             for (const int days : {20, 8, 6}) {
                 writeFile(dir + u"/app-"_qs + dayName(days) + u".log"_qs, "own\n");
                 age(dir + u"/app-"_qs + dayName(days) + u".log"_qs, days);
             }
         },
         {u"app-"_qs + dayName(6) + u".log"_qs}},
        {"another program's logs and names near the app's stay, old as they are",
         [&](const QString &) {
             // Each name just misses the pattern: no date after the prefix, another prefix, a
             // month and day of one digit, or a dot in front.
             for (const char *name : {"other.log", "vacanta.log", "app-notes.log", "app-2026-1-1.log", ".app-2026-01-01.log"}) {
                 writeFile(dir + u'/' + QString::fromUtf8(name), "not the app's\n");
                 age(dir + u'/' + QString::fromUtf8(name), 20);
             }
         },
         {u"other.log"_qs, u"vacanta.log"_qs, u"app-notes.log"_qs, u"app-2026-1-1.log"_qs, u".app-2026-01-01.log"_qs}},
        {"a folder named like an old day file stays, with what it holds",
         [&](const QString &) {
             writeFile(dir + u'/' + old + u"/inner.log"_qs, "kept\n");
             age(dir + u'/' + old + u"/inner.log"_qs, 20);
             // The folder is aged last, because making a file in it renews the folder's own time.
             age(dir + u'/' + old, 20);
         },
         {old, old + u"/inner.log"_qs}},
        {"a link named like an old day file stays, and so does the file behind it",
         [&](const QString &outside) {
             writeFile(outside + u"/other.log"_qs, "someone else's\n");
             age(outside + u"/other.log"_qs, 20);
             link(outside + u"/other.log"_qs, dir + u'/' + old);
             // Ages the link itself; the file behind it was aged on its own above.
             age(dir + u'/' + old, 20);
         },
         {old}},
        {"the log folder is a link: nothing behind it is touched, the lines go to a folder of the app's own",
         [&](const QString &outside) {
             for (const QString &name : {u"other.log"_qs, old}) {
                 writeFile(outside + u'/' + name, "behind the link\n");
                 age(outside + u'/' + name, 20);
             }
             // The log folder was removed before the case was planted, so its place is free for
             // the link.
             link(outside, dir);
         },
         {}},
        {"the day's file is a link: the lines go to a file of the app's own, the file behind unchanged",
         [&](const QString &outside) {
             for (const QString &name : {u"other.log"_qs, old}) {
                 writeFile(outside + u'/' + name, "behind the link\n");
                 age(outside + u'/' + name, 20);
             }
             link(outside + u"/other.log"_qs, dir + u'/' + today);
         },
         {}},
        {"the day's file is a link to a file written today: that file unchanged too",
         [&](const QString &outside) {
             writeFile(outside + u"/notes.txt"_qs, "the user's notes\n");
             link(outside + u"/notes.txt"_qs, dir + u'/' + today);
         },
         {}},
        {"the day's file is a link to nothing: nothing is made where it points",
         [&](const QString &outside) {
             // The folder exists, so a writer that followed the link could really make the file
             // there, and the comparison of the outside folder would show it.
             QDir().mkpath(outside);
             link(outside + u"/made-through.log"_qs, dir + u'/' + today);
         },
         {}},
    };
    int round = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppLog::runOnQueue([] {});
        ASSERT_TRUE(RegularFile::removeAll(dir));
        // Makes the next line the first of a process again; without it only the first case would
        // prune and get a header.
        AppLog::internal::resetProcess();
        // A new outside folder for each case, so nothing planted earlier is in the comparison.
        const QString outside = home.path() + u"/outside-"_qs + QString::number(++round);
        c.plant(outside);
        const auto before = contentsOf(dir);
        const auto outsideBefore = contentsOf(outside);

        AppLog::log(u"first"_qs, u"Links.cpp"_qs);
        AppLog::runOnQueue([] {});

        EXPECT_EQ(contentsOf(outside), outsideBefore);
        EXPECT_TRUE(RegularFile::holdsFolder(dir));
        auto after = contentsOf(dir);
        // take() removes the file of the day from the map, so what is left can be compared with
        // the kept entries. The text begins with "file " only for something that is neither a link
        // nor a folder.
        EXPECT_TRUE(after.take(today).startsWith(u"file "_qs));
        QMap<QString, QString> kept;
        for (const QString &name : c.kept)
            kept.insert(name, before.value(name));
        // The expected values come from the snapshot taken before the write, so a kept file must
        // have the same bytes and time, and a kept link the same target. Equal maps also mean that
        // nothing more was left or added.
        EXPECT_EQ(after, kept);
        // The header and the line, in a file of their own.
        const QStringList got = lines(dir + u'/' + today);
        EXPECT_EQ(got.size(), 2);
        EXPECT_TRUE(got.value(0).startsWith(u"\u2014\u2014 app"_qs));
        EXPECT_TRUE(got.value(1).endsWith(u"[app] Links: first"_qs));
    }
}

TEST_F(AppLogTest, ExportJoinsTheDailyFilesOldestFirst)
{
    // With no day file there is nothing to export, and the answer is none, not an empty file.
    EXPECT_EQ(AppLog::exportKey(), std::nullopt);

    const QString dir = AppLog::directory();
    // The later day is written first, so the order in the export has to come from the names, not
    // from when the files were made.
    writeFile(dir + u"/app-2026-12-13.log"_qs, "thirteen\n");
    writeFile(dir + u"/app-2026-12-12.log"_qs, "twelve\n");
    writeFile(dir + u"/other.log"_qs, "not exported\n");
    // Both the file of the day and the name of the exported file take their date from this clock.
    AppLog::internal::setClock([] { return QDateTime(QDate(2026, 12, 14), QTime(9, 0)); });
    for (int i = 0; i < 300; ++i)
        AppLog::log(u"burst %1"_qs.arg(i), u"Links.cpp"_qs);

    // Called without draining the queue first: the export itself has to wait for the 300 lines,
    // all of which are looked for below.
    const auto path = AppLog::exportKey();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(QFileInfo(*path).fileName(), u"Kelvor-jurnal-2026-12-14.txt"_qs);
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(file.readAll());
    const QStringList got = content.split(u'\n');
    // Three headings, one line from each of the two older files and the header of today's file
    // make six.
    ASSERT_GE(got.size(), 6);
    EXPECT_EQ(got[0], u"===== app-2026-12-12.log ====="_qs);
    EXPECT_EQ(got[1], u"twelve"_qs);
    EXPECT_EQ(got[2], u"===== app-2026-12-13.log ====="_qs);
    EXPECT_EQ(got[3], u"thirteen"_qs);
    EXPECT_EQ(got[4], u"===== app-2026-12-14.log ====="_qs);
    EXPECT_FALSE(content.contains(u"not exported"_qs));
    for (int i = 0; i < 300; ++i)
        EXPECT_TRUE(content.contains(u"Links: burst %1\n"_qs.arg(i))) << i;
}

TEST_F(AppLogTest, AFifoAtADaysFileHoldsNeitherTheWriterNorTheExport)
{
    // Without a reader a FIFO blocks whoever opens it: a hang here fails by time-out.
    const QString dir = AppLog::directory();
    writeFile(dir + u"/app-2026-12-13.log"_qs, "thirteen\n");
    ASSERT_TRUE(test::makeFifo(dayFile(u"2026-12-14"_qs)));
    AppLog::log(u"not written"_qs, u"Links.cpp"_qs);
    AppLog::runOnQueue([] {});

    // The export passes over the FIFO and still joins the other day's file.
    const auto path = AppLog::exportKey();
    ASSERT_TRUE(path.has_value());
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(content.contains(u"thirteen"_qs));
    EXPECT_FALSE(content.contains(u"not written"_qs));
    // A link at this place is replaced by a file, but a FIFO is left standing and the line is
    // lost.
    EXPECT_TRUE(test::isFifo(dayFile(u"2026-12-14"_qs)));
}

TEST_F(AppLogTest, ExportGoesToAFolderOnlyTheUserCanEnterAndFollowsNoLink)
{
    AppLog::log(u"line"_qs);
    const auto first = AppLog::exportKey();
    ASSERT_TRUE(first.has_value());
    const QString folder = QFileInfo(*first).absolutePath();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    // The mask keeps the permission bits only: read, write and enter for the user, nothing for the
    // group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Someone plants a link where the export goes: the export replaces the link, never writes through it.
    const QString victim = home.path() + u"/victim.txt"_qs;
    writeFile(victim, "untouched");
    // The first export is removed so that a link can take its exact path; the second export has to
    // come back with the same path.
    QFile::remove(*first);
    ASSERT_TRUE(QFile::link(victim, *first));
    const auto second = AppLog::exportKey();
    ASSERT_EQ(second, first);
    EXPECT_FALSE(QFileInfo(*second).isSymLink());
    QFile original(victim);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), "untouched");
}

TEST_F(AppLogTest, ExportThatCannotBeWrittenReturnsNothing)
{
    AppLog::log(u"line"_qs);
    // The export folder cannot be made: something else stands in its place.
    const QString runtime = home.path() + u"/run"_qs;
    QDir().mkpath(runtime);
    // A file already has the name the export folder needs, so the folder cannot be made.
    writeFile(runtime + u"/export"_qs, "a file, not a folder");
    EXPECT_EQ(AppLog::exportKey(), std::nullopt);
}

TEST_F(AppLogTest, ClearDeletesOnlyTheDailyFiles)
{
    const QString dir = AppLog::directory();
    writeFile(dir + u"/app-2026-12-12.log"_qs, "a\n");
    writeFile(dir + u"/other.log"_qs, "b\n");
    writeFile(dir + u"/app-notes.txt"_qs, "c\n");
    AppLog::log(u"today"_qs);
    // Run on the queue, the clearing comes after the line logged just before it, so today's file
    // exists by then and is removed with the older one.
    AppLog::runOnQueue(AppLog::clear);

    EXPECT_EQ(QDir(dir).entryList(QDir::Files, QDir::Name), (QStringList{u"app-notes.txt"_qs, u"other.log"_qs}));
    EXPECT_EQ(AppLog::exportKey(), std::nullopt);
}

// The export and the clearing take the app's own day files only, and read or remove nothing through
// a link: not one at a day's name, not one at the log folder.
TEST_F(AppLogTest, ExportAndClearKeepToTheAppsOwnDayFiles)
{
    const QString dir = AppLog::directory();
    const QString outside = home.path() + u"/outside"_qs;
    writeFile(outside + u"/secret.txt"_qs, "secret\n");
    writeFile(dir + u"/app-2026-12-11.log"_qs, "own\n");
    link(outside + u"/secret.txt"_qs, dir + u"/app-2026-12-12.log"_qs);
    // Makes a folder with the name of a day file, which neither the export nor the clearing may
    // treat as one.
    writeFile(dir + u"/app-2026-12-13.log/inner.log"_qs, "inside\n");
    writeFile(dir + u"/app-notes.log"_qs, "notes\n");
    const auto outsideBefore = contentsOf(outside);

    const auto path = AppLog::exportKey();
    ASSERT_TRUE(path.has_value());
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Exactly one heading and one line: the link, the folder and the notes are left out. Nothing
    // has been logged in this test, so there is no file of the day either.
    EXPECT_EQ(file.readAll(), "===== app-2026-12-11.log =====\nown\n");

    AppLog::runOnQueue(AppLog::clear);
    // Only the app's regular day file is gone. The link itself stays too, not just the file behind
    // it.
    EXPECT_EQ(contentsOf(dir).keys(), (QStringList{u"app-2026-12-12.log"_qs, u"app-2026-12-13.log"_qs,
                                                   u"app-2026-12-13.log/inner.log"_qs, u"app-notes.log"_qs}));
    EXPECT_EQ(contentsOf(outside), outsideBefore);

    // The log folder itself a link, before any line of this process made a folder of the app's own.
    ASSERT_TRUE(RegularFile::removeAll(dir));
    // A regular file with a proper day name, so only the link at the folder keeps the export and
    // the clearing away from it.
    writeFile(outside + u"/app-2026-12-11.log"_qs, "behind the link\n");
    link(outside, dir);
    const auto behind = contentsOf(outside);
    EXPECT_EQ(AppLog::exportKey(), std::nullopt);
    AppLog::runOnQueue(AppLog::clear);
    EXPECT_EQ(contentsOf(outside), behind);
}

TEST_F(AppLogTest, ConcurrentWritersLeaveOnlyWholeLines)
{
    constexpr int threads = 8, perThread = 400;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
                AppLog::log(u"writer %1 line %2 "_qs.arg(t).arg(i) + QString(40, u'x'), u"Links.cpp"_qs);
        });
    // All the calls have been made once the threads are joined; lines() then waits for the writer
    // to finish them.
    for (auto &w : writers)
        w.join();

    const QStringList got = lines(dayFile(u"2026-12-14"_qs));
    // One header and 8 × 400 lines, 3201 in all, so no line is lost or split in two.
    ASSERT_EQ(got.size(), 1 + threads * perThread);
    // Anchored at both ends, so two lines run together or a cut one do not match. A single digit
    // is enough for the writers, numbered 0 to 7.
    const QRegularExpression whole(u"^14:03:07\\.125 \\[app\\] Links: writer (\\d) line (\\d+) x{40}$"_qs);
    // The number expected next from each writer. Lines of different writers may mix freely, but
    // those of writer 3, say, must come as 0, 1, 2 and so on.
    std::vector<int> next(threads, 0);
    for (int i = 1; i < got.size(); ++i) {
        const auto match = whole.match(got[i]);
        ASSERT_TRUE(match.hasMatch()) << got[i].toStdString();
        // Lines of one thread keep the order of its calls.
        const int t = match.captured(1).toInt();
        EXPECT_EQ(match.captured(2).toInt(), next[t]++);
    }
}

} // namespace
