#include "platform/Defaults.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>
#include <limits>

namespace {

TEST(Defaults, KeepsTypedValuesUnderOpaqueKeys)
{
    test::TempHome home;
    const Defaults defaults = Defaults::atPath(home.path() + u"/d.json"_qs);
    const QString slashKey = u"favoriteApps.a/b/../c"_qs;
    const QByteArray bytes("\x00\xff\x10 binary", 10);

    EXPECT_TRUE(defaults.setData(u"blob"_qs, bytes));
    EXPECT_TRUE(defaults.setString(slashKey, u"ș"_qs));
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
    EXPECT_FALSE(defaults.setDouble(u"n"_qs, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(defaults.setDouble(u"n"_qs, std::numeric_limits<double>::infinity()));
    EXPECT_EQ(defaults.doubleValue(u"n"_qs), 2.0);
    EXPECT_TRUE(defaults.remove(u"n"_qs));
    EXPECT_FALSE(defaults.contains(u"n"_qs));
    EXPECT_TRUE(defaults.remove(u"never"_qs));
}

TEST(Defaults, AnUnreadableFileReadsAsEmpty)
{
    test::TempHome home;
    const QString path = home.path() + u"/d.json"_qs;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"a\": \"half");
    file.close();
    const Defaults defaults = Defaults::atPath(path);
    EXPECT_EQ(defaults.string(u"a"_qs), std::nullopt);
    EXPECT_TRUE(defaults.setString(u"b"_qs, u"x"_qs));
    EXPECT_EQ(defaults.string(u"b"_qs), u"x"_qs);
}

// A file that cannot be read as a whole is moved aside by the first change, bytes unchanged; only
// the newest few such copies stay, and an older one that is a link goes as a link.
TEST(Defaults, AnUnreadableFileIsKeptAsideBeforeItIsReplaced)
{
    test::TempHome home;
    const QString path = home.path() + u"/d.json"_qs;
    const Defaults defaults = Defaults::atPath(path);
    const auto write = [](const QString &file, const QByteArray &bytes) {
        QFile out(file);
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    };
    const auto copies = [&] {
        return QDir(home.path()).entryList({u"d.json.unreadable-*"_qs}, QDir::AllEntries | QDir::System, QDir::Name);
    };
    // Older copies, one of them a link to a file of the user's.
    const QString mine = home.path() + u"/mine.txt"_qs;
    ASSERT_TRUE(write(mine, "mine"));
    ASSERT_TRUE(write(path + u".unreadable-20200101-000000"_qs, "old 1"));
    ASSERT_TRUE(QFile::link(mine, path + u".unreadable-20200101-000001"_qs));
    ASSERT_TRUE(write(path + u".unreadable-20200101-000002"_qs, "old 3"));

    struct Case { const char *name; QByteArray bytes; bool keptAside; };
    const Case cases[] = {
        {"cut short", R"({"a": "hal)", true},
        {"an array at the top", R"(["a"])", true},
        {"a text at the top", R"("a")", true},
        {"empty: nothing to keep", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write(path, c.bytes));
        const QStringList before = copies();
        EXPECT_EQ(defaults.string(u"b"_qs), std::nullopt);
        EXPECT_EQ(copies(), before) << "reading moves nothing";

        EXPECT_TRUE(defaults.setString(u"b"_qs, u"x"_qs));
        EXPECT_EQ(defaults.string(u"b"_qs), u"x"_qs);
        const QStringList after = copies();
        if (!c.keptAside) {
            EXPECT_EQ(after, before);
            continue;
        }
        ASSERT_EQ(after.size(), 3);
        QFile kept(home.path() + u'/' + after.last());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.bytes);
        EXPECT_EQ(after.mid(0, 2), before.mid(before.size() - 2)) << "the newest stay";
    }
    QFile stillMine(mine);
    ASSERT_TRUE(stillMine.open(QIODevice::ReadOnly));
    EXPECT_EQ(stillMine.readAll(), "mine");

    // A file written as a whole is changed in place, and nothing is moved.
    const QStringList settled = copies();
    EXPECT_TRUE(defaults.setString(u"c"_qs, u"y"_qs));
    EXPECT_EQ(copies(), settled);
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
    const Defaults defaults = Defaults::atPath(path);
    EXPECT_EQ(defaults.string(u"a"_qs), u"from the link"_qs);

    EXPECT_TRUE(defaults.setString(u"b"_qs, u"x"_qs));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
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
    suite->setString(u"k"_qs, u"suite"_qs);
    Defaults::standard().setString(u"k"_qs, u"standard"_qs);
    EXPECT_EQ(suite->string(u"k"_qs), u"suite"_qs);

    EXPECT_EQ(Defaults::suite(u".."_qs), std::nullopt);   // no container, no suite
}

constexpr int kThreads = 4;

// Runs the work in kThreads threads at once (each gets its number) and waits for them all.
void inThreads(const std::function<void(int)> &work)
{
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
    inThreads([&](int t) {
        for (int k = 0; k < kKeys; ++k)
            defaults.setBool(QString::number(t) + u'.' + QString::number(k), true);
    });
    QFile file(defaults.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object().size(), kThreads * kKeys);
}

// The file's identity: every write replaces the file, so a write that did not happen leaves it.
ino_t inodeOf(const QString &path)
{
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
        ASSERT_TRUE(defaults.setString(u"k"_qs, u"old"_qs));
        const QString blocked = home.path() + u'/' + c.blocked;
        QFile::remove(blocked);
        ASSERT_TRUE(c.folder ? QDir().mkpath(blocked) : test::makeFifo(blocked));

        EXPECT_EQ(defaults.string(u"k"_qs), c.read);
        EXPECT_EQ(defaults.contains(u"k"_qs), c.read.has_value());
        EXPECT_FALSE(defaults.setString(u"k"_qs, u"new"_qs));
        EXPECT_FALSE(defaults.remove(u"k"_qs));
        EXPECT_EQ(defaults.string(u"k"_qs), c.read);
        EXPECT_TRUE(c.folder ? QFileInfo(blocked).isDir() : test::isFifo(blocked)) << "left where it was";
    }
}

} // namespace
