/*
 * Exercises the key-value store Defaults on real files, in a temporary home so that no test sees
 * another's values. The usual course is to take a handle with atPath, put the file into some state
 * through the setters or by writing raw bytes, make a change, and then check the returned flag,
 * the value read back and what lies in the folder. Process-wide state, namely the noteKeptAside
 * hook and the TZ variable, is borrowed by small scope objects whose destructors put it back.
 * Concurrent tests share one handle between threads and check the final total, which a lost update
 * would lower.
 */
#include "platform/Defaults.h"

#include "DiskFaults.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <sys/stat.h>

namespace {

// Keys are plain names: dots, slashes and ".." in them must not be taken as a path into nested
// objects or folders.
TEST(Defaults, KeepsTypedValuesUnderOpaqueKeys)
{
    test::TempHome home;
    const Defaults defaults = Defaults::atPath(home.path() + u"/d.json"_qs);
    const QString slashKey = u"favoriteApps.a/b/../c"_qs;
    // The length is given because the first byte is zero: without it the literal would be read as
    // a C string and give an empty array. The ten bytes are three escapes, a space and the six
    // letters of "binary".
    const QByteArray bytes("\x00\xff\x10 binary", 10);

    EXPECT_TRUE(defaults.setData(u"blob"_qs, bytes));
    EXPECT_TRUE(defaults.setString(slashKey, u"ș"_qs));
    // The empty element and the one with a comma would be lost or split if the list were stored as
    // joined text.
    EXPECT_TRUE(defaults.setStringList(u"list"_qs, {u"a"_qs, u""_qs, u"c,d"_qs}));
    EXPECT_TRUE(defaults.setBool(u"flag"_qs, true));
    EXPECT_TRUE(defaults.setDouble(u"speed"_qs, 1.75));

    EXPECT_EQ(defaults.data(u"blob"_qs), bytes);
    EXPECT_EQ(defaults.string(slashKey), u"ș"_qs);
    EXPECT_EQ(defaults.stringList(u"list"_qs), (QStringList{u"a"_qs, u""_qs, u"c,d"_qs}));
    EXPECT_EQ(defaults.boolValue(u"flag"_qs), true);
    EXPECT_EQ(defaults.doubleValue(u"speed"_qs), 1.75);
    EXPECT_FALSE(defaults.contains(u"favoriteApps.a"_qs));   // "/" is no separator

    // Another handle on the same file sees the same values: nothing is cached.
    EXPECT_EQ(Defaults::atPath(defaults.filePath()).string(slashKey), u"ș"_qs);
}

// Getters return an optional, so a value of the wrong type and a missing key look the same to the
// caller; neither is converted nor replaced by a default.
TEST(Defaults, AValueOfAnotherTypeReadsAsNone)
{
    test::TempHome home;
    const Defaults defaults = Defaults::atPath(home.path() + u"/d.json"_qs);
    defaults.setString(u"s"_qs, u"aGVsbG8="_qs);   // a string that looks like Base64 is no data
    defaults.setData(u"d"_qs, "hello");
    defaults.setStringList(u"l"_qs, {u"x"_qs});
    EXPECT_EQ(defaults.data(u"s"_qs), std::nullopt);
    EXPECT_EQ(defaults.string(u"d"_qs), std::nullopt);
    EXPECT_EQ(defaults.stringList(u"s"_qs), std::nullopt);
    EXPECT_EQ(defaults.string(u"l"_qs), std::nullopt);
    EXPECT_EQ(defaults.boolValue(u"s"_qs), std::nullopt);
    EXPECT_EQ(defaults.doubleValue(u"missing"_qs), std::nullopt);
}

TEST(Defaults, RemovesAndRefusesNumbersWithoutJsonForm)
{
    test::TempHome home;
    const Defaults defaults = Defaults::atPath(home.path() + u"/d.json"_qs);
    defaults.setDouble(u"n"_qs, 2);
    // JSON has no way to write NaN or infinity. The setter must return false before it touches the
    // file, so the 2 stored above is still there afterwards.
    EXPECT_FALSE(defaults.setDouble(u"n"_qs, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(defaults.setDouble(u"n"_qs, std::numeric_limits<double>::infinity()));
    EXPECT_EQ(defaults.doubleValue(u"n"_qs), 2.0);
    EXPECT_TRUE(defaults.remove(u"n"_qs));
    EXPECT_FALSE(defaults.contains(u"n"_qs));
    // Removing a key that was never set counts as success: the wanted state, no such key, already
    // holds.
    EXPECT_TRUE(defaults.remove(u"never"_qs));
}

TEST(Defaults, AnUnreadableFileReadsAsEmpty)
{
    test::TempHome home;
    const QString path = home.path() + u"/d.json"_qs;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"a\": \"half");
    // QFile buffers what is written, so the file is closed before the store reads it; otherwise
    // the store might find it empty instead of cut short.
    file.close();
    const Defaults defaults = Defaults::atPath(path);
    EXPECT_EQ(defaults.string(u"a"_qs), std::nullopt);
    // Damaged content must not block later writes: the change starts from an empty store and
    // leaves a file that reads normally.
    EXPECT_TRUE(defaults.setString(u"b"_qs, u"x"_qs));
    EXPECT_EQ(defaults.string(u"b"_qs), u"x"_qs);
}

// Replaces whatever the file held, since WriteOnly alone truncates. An empty array gives 0 == 0
// and so counts as written, which the test case with an empty store relies on.
bool writeFile(const QString &file, const QByteArray &bytes)
{
    QFile out(file);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &file)
{
    QFile in(file);
    // The marker text keeps a file that cannot be opened apart from an empty one, so a comparison
    // with expected bytes fails visibly.
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("(unreadable)");
}

// The regular files kept aside beside the store at path, by name.
QStringList copiesOf(const QString &path)
{
    // The filters leave out folders and links that carry a copy's name, and the result is sorted
    // by name, not by age. Callers that compare it with a list in another order must sort that
    // list first.
    return QFileInfo(path).dir().entryList({QFileInfo(path).fileName() + u".unreadable-*"_qs},
                                           QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
}

// A file that cannot be read as a whole is moved aside by the first change, bytes unchanged; only
// the newest few such copies stay.
TEST(Defaults, AnUnreadableFileIsKeptAsideBeforeItIsReplaced)
{
    test::TempHome home;
    const QString path = home.path() + u"/d.json"_qs;
    const Defaults defaults = Defaults::atPath(path);
    // Two copies stand here from the start, so the first damaged case brings the number to three
    // and the second must push one out.
    ASSERT_TRUE(writeFile(path + u".unreadable-20200101-000000"_qs, "old 1"));
    ASSERT_TRUE(writeFile(path + u".unreadable-20200101-000002"_qs, "old 2"));

    struct Case { const char *name; QByteArray bytes; bool keptAside; };
    const Case cases[] = {
        {"cut short", R"({"a": "hal)", true},
        {"an array at the top", R"(["a"])", true},
        {"a text at the top", R"("a")", true},
        {"empty: nothing to keep", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Overwrites the good store the previous round left behind, so each case starts from its
        // own bytes while the copies pile up across rounds.
        ASSERT_TRUE(writeFile(path, c.bytes));
        const QStringList before = copiesOf(path);
        EXPECT_EQ(defaults.string(u"b"_qs), std::nullopt);
        EXPECT_EQ(copiesOf(path), before) << "reading moves nothing";

        // This change meets the unreadable file: the old bytes have to be moved aside before the
        // new store takes the path.
        EXPECT_TRUE(defaults.setString(u"b"_qs, u"x"_qs));
        EXPECT_EQ(defaults.string(u"b"_qs), u"x"_qs);
        const QStringList after = copiesOf(path);
        if (!c.keptAside) {
            EXPECT_EQ(after, before);
            continue;
        }
        // The first case goes from two copies to three. The second and third add one and drop one,
        // so the count stays at three.
        ASSERT_EQ(after.size(), 3);
        QStringList added = after;
        for (const QString &name : before)
            added.removeOne(name);
        // Taking the earlier names out of the new list leaves just the copy made in this round,
        // even when an older copy was dropped at the same time, because removeOne ignores names it
        // does not find.
        ASSERT_EQ(added.size(), 1);
        EXPECT_EQ(readFile(home.path() + u'/' + added.front()), c.bytes);
    }

    // A file written as a whole is changed in place, and nothing is moved.
    const QStringList settled = copiesOf(path);
    EXPECT_TRUE(defaults.setString(u"c"_qs, u"y"_qs));
    EXPECT_EQ(copiesOf(path), settled);
}

// The paths of the copies kept aside, in the order they were kept, as the store tells them.
QStringList &keptInOrder()
{
    // The list lives as long as the process and is shared by whatever records into it, so a test
    // has to clear it before it counts.
    static QStringList kept;
    return kept;
}

// While it lives, the store tells keptInOrder of each copy it keeps.
class KeptAsideRecorder {
public:
    KeptAsideRecorder()
    {
        // The lambda captures nothing and reaches the list through keptInOrder, so it does not
        // depend on the recorder's address.
        Defaults::noteKeptAside = [](const QString &keptPath) { keptInOrder() << keptPath; };
    }
    ~KeptAsideRecorder() { Defaults::noteKeptAside = m_before; }
    // A copy would save the recording hook as its own "before" and put that back at its end, so
    // copying is ruled out.
    KeptAsideRecorder(const KeptAsideRecorder &) = delete;
    KeptAsideRecorder &operator=(const KeptAsideRecorder &) = delete;

private:
    // Member initializers run before the constructor's body, so this holds the earlier hook by the
    // time the body installs the recording one.
    decltype(Defaults::noteKeptAside) m_before = Defaults::noteKeptAside;
};

// While it lives, the process's local time is that of the zone given (a POSIX TZ value).
class LocalZone {
public:
    // Both members read the environment before the body calls set; the other way round, the
    // destructor would restore the test's zone instead of the original one.
    explicit LocalZone(const char *zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_previous(qgetenv("TZ"))
    {
        set(zone);
    }
    ~LocalZone()
    {
        // An unset TZ and an empty one mean different things to the C library, hence the separate
        // flag: a variable that was not there is removed again, not set to an empty text.
        if (m_had)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        ::tzset();
    }
    // Switches the zone without touching the saved value, so a test can change it midway and the
    // destructor still goes back to the first state. The call to tzset makes the C library take up
    // the new variable.
    static void set(const char *zone)
    {
        qputenv("TZ", zone);
        ::tzset();
    }

private:
    bool m_had;
    QByteArray m_previous;
};

// Which copies stay is a matter of when they were kept: not of how their names sort, nor of the
// local time they were named in. The copy just kept always stays; a folder or a link at a copy's
// name is not the store's to remove, nor counted among its copies.
TEST(Defaults, KeepsTheNewestThreeCopiesByWhenTheyWereKept)
{
    const QString localStamp = u"yyyyMMdd-HHmmss"_qs;
    // The name is just the part after ".unreadable-". With neither flag set the entry is a regular
    // file, that is, a true copy.
    struct Earlier { QString name; bool folder = false; bool link = false; };
    struct Case {
        const char *name;
        // Copies an earlier version kept (named in local time), oldest first, under this zone.
        const char *earlierZone;
        // A function and not a ready list, because the names come from the current local time:
        // they must be worked out after the case's zone is in force, and the table is built before
        // that.
        std::function<std::vector<Earlier>()> earlier;
        const char *zone;   // the local time of the keeps that follow
        int keeps;
    };
    // Gives the stamp of a moment in the past, in whatever zone is set at the time of the call. In
    // a POSIX TZ value the sign is reversed, so under "UTC-3" a copy made at 12:00:00 UTC is
    // stamped 150000, and one made later under "UTC0" sorts before it.
    const auto named = [&](int secondsAgo, const QString &suffix = {}) {
        return QDateTime::currentDateTime().addSecs(-secondsAgo).toString(localStamp) + suffix;
    };
    const Case cases[] = {
        {"three kept at UTC+3, a fourth at UTC: the oldest of the three goes", "UTC-3",
         [&] { return std::vector<Earlier>{{named(30)}, {named(20)}, {named(10)}}; }, "UTC0", 1},
        {"ten kept within a second or so: the last three stay", "UTC0", [] { return std::vector<Earlier>{}; },
         "UTC0", 10},
        {"earlier copies numbered past nine in one second: -10 is newer than -2", "UTC0",
         [&] {
             // Sorted as text, "-10" comes before "-2", so going by names would drop the wrong
             // ones. In order of keeping, the one new copy makes five, and "-9", "-10" and the new
             // one must stay.
             return std::vector<Earlier>{{named(5)}, {named(5, u"-2"_qs)}, {named(5, u"-9"_qs)}, {named(5, u"-10"_qs)}};
         },
         "UTC0", 1},
        {"a folder and a link at copies' names, and folders at the names the next copies would take", "UTC0",
         [] {
             const QDateTime now = QDateTime::currentDateTimeUtc();
             std::vector<Earlier> earlier{{u"20200101-000000"_qs, true}, {u"20200101-000001"_qs, false, true}};
             // The folders cover the current second and the two after it, so the keeps below find
             // names taken even if the clock moves on between the setup and the first change.
             for (int second = 0; second < 3; ++second)
                 earlier.push_back({now.addSecs(second).toString(u"yyyyMMdd-HHmmss"_qs) + u'Z', true});
             return earlier;
         },
         "UTC0", 4},
    };
    // Declared outside the loop so that one hook serves all cases; the list it fills is cleared
    // for each case instead.
    const KeptAsideRecorder recorder;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const QString path = home.path() + u"/d.json"_qs;
        const Defaults defaults = Defaults::atPath(path);
        const QString mine = home.path() + u"/mine.txt"_qs;
        ASSERT_TRUE(writeFile(mine, "mine"));
        // Must come before c.earlier() is called, since that reads the local time. It is made anew
        // in each round, so the original zone is back before the next case begins.
        LocalZone zone(c.earlierZone);
        // Made one after the other, as they would have been kept.
        QStringList byTime, others;
        QHash<QString, QByteArray> bytesOf;
        int number = 0;
        for (const Earlier &earlier : c.earlier()) {
            const QString copy = path + u".unreadable-"_qs + earlier.name;
            if (earlier.folder) {
                ASSERT_TRUE(QDir().mkpath(copy));
                ASSERT_TRUE(writeFile(copy + u"/inside.txt"_qs, "inside"));
                others << copy;
            } else if (earlier.link) {
                ASSERT_TRUE(QFile::link(mine, copy));
                others << copy;
            } else {
                // Each copy gets its own text, so the check at the end can tell whether a
                // surviving name still holds the bytes that were put there.
                bytesOf.insert(copy, "earlier " + QByteArray::number(++number));
                ASSERT_TRUE(writeFile(copy, bytesOf.value(copy)));
                byTime << copy;
            }
        }

        LocalZone::set(c.zone);
        keptInOrder().clear();
        for (int keep = 1; keep <= c.keeps; ++keep) {
            // The closing brace is left out on purpose: the store must be unreadable each time, or
            // the change would keep nothing aside. The number makes the bytes of each keep
            // distinct.
            const QByteArray bytes = "{\"cut\": " + QByteArray::number(keep);
            ASSERT_TRUE(writeFile(path, bytes));
            ASSERT_TRUE(defaults.setString(u"k"_qs, u"v"_qs));
            // One change reports exactly one copy, so after the third keep the list holds three
            // paths and the last of them is the newest.
            ASSERT_EQ(keptInOrder().size(), keep);
            byTime << keptInOrder().last();
            bytesOf.insert(keptInOrder().last(), bytes);
            EXPECT_EQ(readFile(keptInOrder().last()), bytes) << "the copy just kept stays";
        }
        // The list runs from oldest to newest. With three earlier copies and one keep it has four
        // entries, so mid(1) drops just the oldest; with ten keeps mid(7) leaves the last three.
        QStringList expected = byTime.mid(byTime.size() - 3);
        // Age has done its part in choosing the three; now they are put in name order, because
        // copiesOf lists by name.
        expected.sort();
        QStringList left;
        for (const QString &name : copiesOf(path))
            left << home.path() + u'/' + name;
        EXPECT_EQ(left, expected);
        for (const QString &kept : left)
            EXPECT_EQ(readFile(kept), bytesOf.value(kept));
        for (const QString &other : others) {
            // Reading through the link gives the text of mine.txt, so this fails both when the
            // link is gone and when its target was changed. A folder is checked by the file inside
            // it.
            if (QFileInfo(other).isSymLink())
                EXPECT_EQ(readFile(other), "mine") << "the link stays, and what it points at";
            else
                EXPECT_EQ(readFile(other + u"/inside.txt"_qs), "inside") << "the folder stays, with what it holds";
        }
        EXPECT_EQ(readFile(mine), "mine");
    }
}

// Storage that takes no more bytes: the change fails, and the store and every copy kept before
// stay as they were, byte for byte; nothing is moved aside or removed.
TEST(Defaults, AWriteThatFailsMovesAndRemovesNothing)
{
    KELVOR_REQUIRE_TEST_ENV();   // its own mount namespace, where a test may mount
    enum class Fault { full, readOnly };
    // The pagesLeft value matters for the full disk alone; the read-only case never uses it.
    struct Case { const char *name; Fault fault; int pagesLeft; };
    const Case cases[] = {
        {"a full disk: not even the lock file is written", Fault::full, 0},
        {"a disk with room for the lock file only: the new file is not written", Fault::full, 1},
        {"a read-only folder", Fault::readOnly, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const QString folder = home.path() + u"/store"_qs;
        // Declared after home, so it is destroyed first and its hold on the folder ends before the
        // temporary home is cleared away.
        std::optional<test::FullDisk> full;
        if (c.fault == Fault::full) {
            // The small disk has to be in place before any file is written, or the files would end
            // up in the folder underneath it. It is filled later, once the setup has had its room.
            full.emplace(folder);
            KELVOR_REQUIRE_MOUNTED(*full);
        }
        const QString path = folder + u"/d.json"_qs;
        ASSERT_TRUE(QDir().mkpath(folder));
        // The store is cut short and three copies already exist, so a change that got through
        // would both move a file aside and drop the oldest copy. Either step taken too early shows
        // up in the comparison below.
        ASSERT_TRUE(writeFile(path, R"({"paired": "cut sh)"));
        for (int second = 0; second < 3; ++second)
            ASSERT_TRUE(writeFile(path + u".unreadable-20200101-00000"_qs + QString::number(second),
                                  "earlier " + QByteArray::number(second)));
        // Takes a snapshot of names and contents, hidden files included, so a temporary or lock
        // file left behind fails the test just as a changed or missing one does.
        const auto files = [&] {
            QMap<QString, QByteArray> all;
            for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
                all.insert(name, readFile(folder + u'/' + name));
            return all;
        };
        std::optional<test::ReadOnlyFolder> readOnly;
        if (full) {
            ASSERT_TRUE(full->fill(c.pagesLeft));
        } else {
            // Made read-only after the files are written, unlike the full disk above, because
            // nothing could be created here afterwards.
            readOnly.emplace(folder);
            KELVOR_REQUIRE_MOUNTED(*readOnly);
        }
        const auto before = files();

        EXPECT_FALSE(Defaults::atPath(path).setString(u"k"_qs, u"v"_qs));
        EXPECT_EQ(files(), before);
    }
}

// A link where the file belongs is read through, but a change replaces the link itself: the file it
// points at, which may be anyone's, is never written.
TEST(Defaults, ALinkAtThePathIsReplacedNotWrittenThrough)
{
    test::TempHome home;
    const QString elsewhere = home.path() + u"/elsewhere.json"_qs;
    QFile target(elsewhere);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write(R"({"a":"from the link"})");
    target.close();
    const QString path = home.path() + u"/d.json"_qs;
    ASSERT_TRUE(QFile::link(elsewhere, path));
    // The handle is made while the link is in place and is used unchanged after the link has
    // become a regular file.
    const Defaults defaults = Defaults::atPath(path);
    EXPECT_EQ(defaults.string(u"a"_qs), u"from the link"_qs);

    EXPECT_TRUE(defaults.setString(u"b"_qs, u"x"_qs));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    // The new regular file holds the values read through the link together with the changed one,
    // so replacing the link loses nothing.
    EXPECT_EQ(defaults.string(u"a"_qs), u"from the link"_qs);
    EXPECT_EQ(defaults.string(u"b"_qs), u"x"_qs);
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), R"({"a":"from the link"})");
}

TEST(Defaults, SuiteLivesInItsContainerAndStandardInTheConfigFolder)
{
    test::TempHome home;
    const auto suite = Defaults::suite(u"group.com.zentu.kelvor"_qs);
    ASSERT_TRUE(suite);
    EXPECT_EQ(suite->filePath(), home.path() + u"/group.com.zentu.kelvor/Library/Preferences/group.com.zentu.kelvor.json"_qs);
    EXPECT_TRUE(Defaults::standard().filePath().startsWith(home.path() + u"/config/"_qs));
    // The same key is written to both stores, the standard one last; if they shared a file, the
    // suite would now read "standard".
    suite->setString(u"k"_qs, u"suite"_qs);
    Defaults::standard().setString(u"k"_qs, u"standard"_qs);
    EXPECT_EQ(suite->string(u"k"_qs), u"suite"_qs);

    // Used as a folder name, ".." would lead out of the place where containers lie, so such a name
    // gives no store at all.
    EXPECT_EQ(Defaults::suite(u".."_qs), std::nullopt);   // no container, no suite
}

// The concurrent tests work out their expected totals from this number, so it can be changed in
// one place.
constexpr int kThreads = 4;

// Runs the work in kThreads threads at once (each gets its number) and waits for them all.
void inThreads(const std::function<void(int)> &work)
{
    // All threads are started before the first wait, so that their work overlaps. The waits must
    // finish before the vector goes, because destroying a QThread that is still running aborts the
    // program.
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(QThread::create(work, t));
        threads.back()->start();
    }
    for (auto &thread : threads)
        thread->wait();
}

TEST(Defaults, ThreadsWritingOtherKeysLoseNone)
{
    test::TempHome home;
    const Defaults defaults = Defaults::atPath(home.path() + u"/d.json"_qs);
    constexpr int kKeys = 40;
    // Keys run from "0.0" to "3.39", so no two threads share one. A change rewrites the whole
    // file, so without a lock around reading and writing, one thread would put back a file that
    // lacks another's key.
    inThreads([&](int t) {
        for (int k = 0; k < kKeys; ++k)
            defaults.setBool(QString::number(t) + u'.' + QString::number(k), true);
    });
    QFile file(defaults.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is parsed directly and must hold 4 * 40 = 160 entries. A half-written file would
    // fail to parse and give an object of size 0.
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object().size(), kThreads * kKeys);
}

// The file's identity: every write replaces the file, so a write that did not happen leaves it.
ino_t inodeOf(const QString &path)
{
    // Gives 0 when the file cannot be examined, for instance because it is missing.
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

TEST(Defaults, UpdateHandsTheChangeTheStoredValueAndStoresWhatItGives)
{
    test::TempHome home;
    const Defaults defaults = Defaults::atPath(home.path() + u"/d.json"_qs);
    defaults.setString(u"text"_qs, u"x"_qs);
    defaults.setStringList(u"list"_qs, {u"a"_qs});

    std::vector<std::optional<QStringList>> seen;
    const auto append = [&](std::optional<QStringList> list) {
        seen.push_back(list);
        // The value_or call yields a copy, so appending to it leaves the list recorded in seen as
        // the store handed it over.
        return std::optional(list.value_or(QStringList()) << u"b"_qs);
    };
    EXPECT_TRUE(defaults.update<QStringList>(u"list"_qs, append));
    EXPECT_TRUE(defaults.update<QStringList>(u"missing"_qs, append));
    EXPECT_TRUE(defaults.update<QStringList>(u"text"_qs, append));   // another type reads as none
    EXPECT_EQ(seen, (std::vector<std::optional<QStringList>>{QStringList{u"a"_qs}, std::nullopt, std::nullopt}));
    EXPECT_EQ(defaults.stringList(u"list"_qs), (QStringList{u"a"_qs, u"b"_qs}));
    EXPECT_EQ(defaults.stringList(u"missing"_qs), QStringList{u"b"_qs});
    EXPECT_EQ(defaults.stringList(u"text"_qs), QStringList{u"b"_qs});

    // None removes the key; an unchanged value writes nothing at all.
    EXPECT_TRUE(defaults.update<QStringList>(u"missing"_qs, [](auto) { return std::nullopt; }));
    EXPECT_FALSE(defaults.contains(u"missing"_qs));
    // Taken after the last real change. The three calls that follow return the same list, give
    // none for a key that is absent, and set an equal value; each must succeed without replacing
    // the file.
    const ino_t before = inodeOf(defaults.filePath());
    EXPECT_TRUE(defaults.update<QStringList>(u"list"_qs, [](auto list) { return list; }));
    EXPECT_TRUE(defaults.update<QStringList>(u"never"_qs, [](auto) { return std::nullopt; }));
    EXPECT_TRUE(defaults.setStringList(u"list"_qs, {u"a"_qs, u"b"_qs}));
    EXPECT_EQ(inodeOf(defaults.filePath()), before);

    // A value without JSON form is refused and leaves the stored one.
    defaults.setDouble(u"n"_qs, 2);
    EXPECT_FALSE(defaults.update<double>(u"n"_qs, [](auto) { return std::numeric_limits<double>::infinity(); }));
    EXPECT_EQ(defaults.doubleValue(u"n"_qs), 2.0);
}

TEST(Defaults, UpdatesOfOneKeyFromSeveralThreadsLoseNone)
{
    test::TempHome home;
    const Defaults defaults = Defaults::atPath(home.path() + u"/d.json"_qs);
    constexpr int kRounds = 50;
    inThreads([&](int) {
        // Reading and storing must be one step under the lock: if two threads both read 7, both
        // store 8 and one step is lost. The first round finds no value and starts from 0, and 4 *
        // 50 rounds must end at exactly 200, which a double holds without rounding.
        for (int k = 0; k < kRounds; ++k)
            defaults.update<double>(u"count"_qs, [](std::optional<double> n) { return n.value_or(0) + 1; });
    });
    EXPECT_EQ(defaults.doubleValue(u"count"_qs), double(kThreads * kRounds));
}

TEST(Defaults, AFileThatCannotBeWrittenFailsEveryWrite)
{
    test::TempHome home;
    ASSERT_TRUE(test::blockFolder(home.path() + u"/blocked"_qs));
    const Defaults defaults = Defaults::atPath(home.path() + u"/blocked/d.json"_qs);
    EXPECT_FALSE(defaults.setString(u"k"_qs, u"v"_qs));
    // Removing an absent key succeeds elsewhere, but here it must report failure, since the store
    // cannot be worked on at all.
    EXPECT_FALSE(defaults.remove(u"k"_qs));
    EXPECT_FALSE(defaults.update<QString>(u"k"_qs, [](auto) { return u"v"_qs; }));
    EXPECT_EQ(defaults.string(u"k"_qs), std::nullopt);
}

TEST(Defaults, SomethingElseThanAFileAtItsPathReadsAsEmptyAndIsNotReplaced)
{
    // A FIFO without a writer would hold a plain reader for good: a hang here fails by time-out.
    struct Case { const char *name; QString blocked; bool folder; std::optional<QString> read; };
    const Case cases[] = {
        {"a FIFO where the file is", u"d.json"_qs, false, std::nullopt},
        {"a folder where the file is", u"d.json"_qs, true, std::nullopt},
        {"a FIFO where the lock is: the values read, nothing is written", u"d.json.lock"_qs, false, u"old"_qs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const Defaults defaults = Defaults::atPath(home.path() + u"/d.json"_qs);
        // A normal write comes first, so that an old value exists: in the third case it must still
        // be readable, which shows that reading does not wait for the lock.
        ASSERT_TRUE(defaults.setString(u"k"_qs, u"old"_qs));
        const QString blocked = home.path() + u'/' + c.blocked;
        // Frees the name for the obstacle. The result is not checked, because the lock file need
        // not exist at this point; the next line fails if the name is still taken.
        QFile::remove(blocked);
        ASSERT_TRUE(c.folder ? QDir().mkpath(blocked) : test::makeFifo(blocked));

        EXPECT_EQ(defaults.string(u"k"_qs), c.read);
        EXPECT_EQ(defaults.contains(u"k"_qs), c.read.has_value());
        EXPECT_FALSE(defaults.setString(u"k"_qs, u"new"_qs));
        EXPECT_FALSE(defaults.remove(u"k"_qs));
        // Read again after the two refused changes, to show that a false return also means nothing
        // was altered.
        EXPECT_EQ(defaults.string(u"k"_qs), c.read);
        EXPECT_TRUE(c.folder ? QFileInfo(blocked).isDir() : test::isFifo(blocked)) << "left where it was";
    }
}

} // namespace
