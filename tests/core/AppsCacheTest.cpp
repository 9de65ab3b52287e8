/*
 * Checks the on-disk cache of app lists and icons by saving through saveAppsCache and then looking
 * at the result from two sides: the raw files below the cache folder, and what readAppsCache and
 * loadAppIcon give back. The tests that touch the disk first create a test::TempHome, and the
 * cache paths resolve inside it. Several of them put something hostile in place, such as a link, a
 * FIFO, an oversized file or broken JSON, either before a save, which must replace it, or after
 * one, when the loaders must report nothing. The file name mapping is tested by itself, since
 * folder and icon names depend on it.
 */
#include "Kelvor/core/AppsCache.h"

#include "StorePeerProcess.h"
#include "StoreTestSupport.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Encodes a 4 x 4 image of one colour. The format is named because a buffer has no file extension
// to derive it from. Tests use different colours to tell which save an icon came from.
QByteArray png(QColor color)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Paths are relative and sorted, since QDirIterator promises no order and the results are compared
// with literal lists. Hidden files are included so that stray dot files show up. Links to folders
// are not descended into, and FIFOs are not listed because QDir::System is not set.
QStringList filesUnder(const QString &path)
{
    QStringList files;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(path).relativeFilePath(it.next());
    files.sort();
    return files;
}

// A file that cannot be opened gives the same empty result as an empty file, so comparisons need
// non-empty expected content to prove that the file exists.
QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(SafeFileName, MapsEachCharacter)
{
    struct Case { const char *name; QString text; QString safe; };
    // The unit of replacement is the character as a user sees it, not the UTF-16 unit: the joined
    // emoji takes five units yet gives one underscore. A slash can be part of such a character
    // together with the letter before it; then only the slash is replaced and the letter stays.
    // Names made of dots alone are changed because "." and ".." mean folders, while "./." becomes
    // "._." and needs no further change.
    const Case cases[] = {
        {"bundle id unchanged", u"com.example.Safari-2"_qs, u"com.example.Safari-2"_qs},
        {"slash and blank", u"a/b c"_qs, u"a_b_c"_qs},
        {"letters with diacritics kept", u"ș é"_qs, u"ș_é"_qs},
        {"other scripts and numerals kept", u"Привет٣"_qs, u"Привет٣"_qs},
        {"empty stays empty", QString(), QString()},
        {"backslash, colon, NUL", u"a\\b:c"_qs + QChar(0) + u"d"_qs, u"a_b_c_d"_qs},
        {"a combined character is one character", u"e\u0301x"_qs, u"e\u0301x"_qs},
        {"a slash that joins a letter's character", u"\U000111C2/x"_qs, u"\U000111C2_x"_qs},
        {"a slash that joins a letter's character at the end", u"a\U000111C2/"_qs, u"a\U000111C2_"_qs},
        {"a joined emoji becomes one underscore", u"a\U0001F468\u200D\U0001F469b"_qs, u"a_b"_qs},
        {"dot-only names become underscores", u".."_qs, u"__"_qs},
        {"one dot", u"."_qs, u"_"_qs},
        {"three dots", u"..."_qs, u"___"_qs},
        {"dots with other characters stay", u"..a"_qs, u"..a"_qs},
        {"dots around an unsafe character stay", u"./."_qs, u"._."_qs},
        {"leading dot of a longer name", u".hidden"_qs, u".hidden"_qs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(safeFileName(c.text), c.safe);
    }
}

TEST(AppsCache, WritesTheListWithoutIconsAndOnePngPerIcon)
{
    test::TempHome home;
    const QByteArray red = png(Qt::red), blue = png(Qt::blue);
    saveAppsCache({MacApp{u"Safari"_qs, u"com.apple.Safari"_qs, red},
                   MacApp{u"Notes"_qs, u"com.apple.Notes"_qs, std::nullopt},
                   MacApp{u"Odd"_qs, u"odd/id"_qs, blue}},
                  u"host 1"_qs);

    const auto apps = appsCacheDirectory();
    ASSERT_TRUE(apps);
    EXPECT_TRUE(apps->startsWith(home.path()));
    // Notes has no icon and therefore no PNG. The blank in "host 1" and the slash in "odd/id" each
    // turn into an underscore on disk.
    EXPECT_EQ(filesUnder(*apps), (QStringList{u"host_1/apps.json"_qs, u"host_1/com.apple.Safari.png"_qs,
                                              u"host_1/odd_id.png"_qs}));
    // Parsed documents are compared, so key order and spacing do not matter, but the order of the
    // apps does. The list keeps the id as "odd/id"; only the icon's file name is made safe.
    EXPECT_EQ(QJsonDocument::fromJson(read(*apps + u"/host_1/apps.json"_qs)),
              QJsonDocument::fromJson(R"([{"name":"Safari","bundleID":"com.apple.Safari"},
                                          {"name":"Notes","bundleID":"com.apple.Notes"},
                                          {"name":"Odd","bundleID":"odd/id"}])"));
    EXPECT_EQ(read(*apps + u"/host_1/com.apple.Safari.png"_qs), red);   // the host's bytes, unchanged

    // Callers pass the original id and computer name; the mapping to file names happens inside the
    // lookup.
    const QImage icon = loadAppIcon(u"odd/id"_qs, u"host 1"_qs);
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixelColor(1, 1), QColor(Qt::blue));
    EXPECT_TRUE(loadAppIcon(u"com.apple.Notes"_qs, u"host 1"_qs).isNull());   // listed, but without icon
    EXPECT_TRUE(loadAppIcon(u"com.apple.Safari"_qs, u"other"_qs).isNull());
}

TEST(AppsCache, ASaveReplacesTheComputersFolderOnly)
{
    test::TempHome home;
    // The second save of "one" drops app "a", so a.png must vanish, and b.png must turn from red
    // to green. The save of "two" in between shows that its folder is left alone.
    saveAppsCache({MacApp{u"A"_qs, u"a"_qs, png(Qt::red)}, MacApp{u"B"_qs, u"b"_qs, png(Qt::red)}}, u"one"_qs);
    saveAppsCache({MacApp{u"C"_qs, u"c"_qs, png(Qt::red)}}, u"two"_qs);
    saveAppsCache({MacApp{u"B"_qs, u"b"_qs, png(Qt::green)}}, u"one"_qs);
    EXPECT_EQ(filesUnder(*appsCacheDirectory()), (QStringList{u"one/apps.json"_qs, u"one/b.png"_qs,
                                                              u"two/apps.json"_qs, u"two/c.png"_qs}));
    EXPECT_EQ(loadAppIcon(u"b"_qs, u"one"_qs).pixelColor(0, 0), QColor(Qt::green));
}

TEST(AppsCache, AFifoInTheCacheReadsAsMissing)
{
    test::TempHome home;
    saveAppsCache({MacApp{u"A"_qs, u"a"_qs, png(Qt::red)}}, u"one"_qs);
    const QString folder = *appsCacheFolder(u"one"_qs);
    // Opening a FIFO for reading normally blocks until a writer appears, so a loader that simply
    // opened the path would hang here instead of failing. Both files are FIFOs by the time the
    // loaders run.
    for (const QString &name : {u"a.png"_qs, appsListFileName}) {
        SCOPED_TRACE(name.toStdString());
        QFile::remove(folder + u'/' + name);
        ASSERT_TRUE(test::makeFifo(folder + u'/' + name));
    }
    EXPECT_TRUE(readAppsCache(u"one"_qs).empty());
    EXPECT_TRUE(loadAppIcon(u"a"_qs, u"one"_qs).isNull());
}

// Whatever holds a computer's path, or the "Apps" path, is the cache's to replace and is removed as
// itself: the folder a link points to keeps every file, and the cache holds the new list.
TEST(AppsCache, ASaveReplacesWhatHoldsTheCachePathsWithoutFollowingALink)
{
    struct Case {
        const char *name;
        bool atApps;   // at "Apps" itself, not at the computer's folder
        // Puts the obstacle at path; outside is the folder whose files must survive. Returns false
        // when the setup fails, which ends the test before the save.
        std::function<bool(const QString &path, const QString &outside)> plant;
    };
    // QFile::link takes the target first and the link's name second, the reverse of the order used
    // by plant.
    const auto link = [](const QString &path, const QString &target) { return QFile::link(target, path); };
    const Case cases[] = {
        {"a link to a folder of files", false, link},
        {"a link to a file", false,
         [](const QString &path, const QString &outside) { return QFile::link(outside + u"/notes.txt"_qs, path); }},
        {"a link to nothing", false,
         [](const QString &path, const QString &outside) { return QFile::link(outside + u"/gone"_qs, path); }},
        {"a FIFO", false, [](const QString &path, const QString &) { return test::makeFifo(path); }},
        {"a folder whose list is a FIFO and holds a link to the folder", false,
         [](const QString &path, const QString &outside) {
             return QDir().mkpath(path) && test::makeFifo(path + u"/apps.json"_qs)
                 && QFile::link(outside, path + u"/inner"_qs);
         }},
        {"a link to a folder at Apps", true, link},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        // The user's documents, outside the container.
        const QString outside = home.path() + u"/Documents"_qs;
        ASSERT_TRUE(QDir().mkpath(outside + u"/sub"_qs));
        // One document is called apps.json like the cache's own list, so a save that wrote through
        // a link to this folder would overwrite it and be noticed. Each file holds its own
        // relative name as content, which the check after the save relies on.
        for (const QString &name : {u"notes.txt"_qs, u"apps.json"_qs, u"sub/deep.txt"_qs}) {
            QFile file(outside + u'/' + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(name.toUtf8());
        }
        const QStringList documents = filesUnder(outside);
        const QString computerFolder = *appsCacheFolder(u"one"_qs);
        const QString path = c.atApps ? *appsCacheDirectory() : computerFolder;
        // Only the parent is created, because path itself must be free for the obstacle.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(c.plant(path, outside));

        saveAppsCache({MacApp{u"A"_qs, u"a"_qs, png(Qt::red)}}, u"one"_qs);

        EXPECT_EQ(filesUnder(outside), documents);
        // The list of names shows files that were added or removed; this loop catches files that
        // were rewritten in place.
        for (const QString &name : documents)
            EXPECT_EQ(read(outside + u'/' + name), name.toUtf8()) << name.toStdString();
        EXPECT_FALSE(QFileInfo(*appsCacheDirectory()).isSymLink());
        EXPECT_FALSE(QFileInfo(computerFolder).isSymLink());
        // The app was saved with an icon, but the list is read back without icons; they are loaded
        // one at a time through loadAppIcon.
        EXPECT_EQ(readAppsCache(u"one"_qs), (std::vector<MacApp>{{u"A"_qs, u"a"_qs, std::nullopt}}));
        EXPECT_FALSE(loadAppIcon(u"a"_qs, u"one"_qs).isNull());
        // QDir::System makes FIFOs and dangling links visible, so an obstacle that was moved aside
        // instead of removed would be found here.
        EXPECT_EQ(QDir(*appsCacheDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                  QStringList{u"one"_qs});
    }
}

// A file in the cache larger than anything the app writes there is not read at all.
TEST(AppsCache, AnOversizedCacheFileReadsAsMissing)
{
    test::TempHome home;
    saveAppsCache({MacApp{u"A"_qs, u"a"_qs, png(Qt::red)}}, u"one"_qs);
    const QString folder = *appsCacheFolder(u"one"_qs);
    struct Case { const char *name; QString file; qint64 size; bool read; };
    // Both bounds are inclusive: a file of exactly the maximum size is read, one byte more is not.
    const Case cases[] = {
        {"an icon at the bound", u"a.png"_qs, maxCachedIconBytes, true},
        {"an icon over the bound", u"a.png"_qs, maxCachedIconBytes + 1, false},
        {"an icon of 300 MB", u"a.png"_qs, 300LL * 1000 * 1000, false},
        {"a list at the bound", appsListFileName, maxCachedListBytes, true},
        {"a list over the bound", appsListFileName, maxCachedListBytes + 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Saving again in each round replaces the file that the previous case padded.
        saveAppsCache({MacApp{u"A"_qs, u"a"_qs, png(Qt::red)}}, u"one"_qs);
        // The real content, padded at its end (a PNG reader stops at its end chunk, JSON allows
        // blanks); a sparse file, so the big one costs no disk.
        QFile file(folder + u'/' + c.file);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The list is padded with written blanks because growing it with resize would add zero
        // bytes, which JSON does not accept as blanks.
        if (c.file == appsListFileName) {
            ASSERT_TRUE(file.seek(file.size()));
            ASSERT_EQ(file.write(QByteArray(c.size - file.size(), ' ')), c.size - file.size());
        } else {
            ASSERT_TRUE(file.resize(c.size));
        }
        file.close();
        // An oversized file affects only its own loader. For the icon over the bound, loadAppIcon
        // gives nothing while the list still has its one app; for the list over the bound it is
        // the other way round.
        EXPECT_EQ(!loadAppIcon(u"a"_qs, u"one"_qs).isNull(), c.file != u"a.png"_qs || c.read);
        EXPECT_EQ(readAppsCache(u"one"_qs).size(), c.file != appsListFileName || c.read ? 1u : 0u);
    }
}

TEST(AppsCache, AReaderProcessNeverFindsTheListMissingOrHalfWritten)
{
    test::TempHome home;
    const auto listOf = [](int count) {
        std::vector<MacApp> apps;
        for (int i = 0; i < count; ++i)
            apps.push_back({u"App "_qs + QString::number(i), u"com.example.app"_qs + QString::number(i), png(Qt::red)});
        return apps;
    };
    const QString computer = u"host 1"_qs;
    saveAppsCache(listOf(3), computer);
    test::StorePeer reader(home.path(), {u"apps"_qs, computer});
    ASSERT_TRUE(reader.process.waitForStarted());
    // Even rounds write five apps and odd rounds three, so the list both grows and shrinks while
    // the other process runs.
    for (int round = 0; round < 200; ++round)
        saveAppsCache(listOf(round % 2 ? 3 : 5), computer);
    // One app is a length the loop never writes, so the size check below can only pass with this
    // last save.
    saveAppsCache(listOf(1), computer);
    EXPECT_EQ(reader.finish(), 0);

    EXPECT_EQ(readAppsCache(computer).size(), 1u);
    EXPECT_EQ(QDir(*appsCacheDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{u"host_1"_qs})
        << "no folder of a save is left behind";
}

TEST(AppsCache, ReadsTheListBackWholeOrNotAtAll)
{
    test::TempHome home;
    saveAppsCache({MacApp{u"A"_qs, u"a"_qs, png(Qt::red)}, MacApp{u"B"_qs, u"b"_qs, std::nullopt}}, u"c"_qs);
    EXPECT_EQ(readAppsCache(u"c"_qs), (std::vector<MacApp>{{u"A"_qs, u"a"_qs, std::nullopt}, {u"B"_qs, u"b"_qs, std::nullopt}}));
    EXPECT_TRUE(readAppsCache(u"other"_qs).empty());

    struct Case { const char *name; QByteArray stored; };
    // A single bad entry discards the whole list: the last case holds a valid app "A", yet nothing
    // is returned.
    const Case cases[] = {
        {"not JSON", "[{\"name\":"},
        {"an object, not a list", R"({"name":"A","bundleID":"a"})"},
        {"one entry without a bundle id", R"([{"name":"A","bundleID":"a"},{"name":"B"}])"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile list(*appsCacheFolder(u"c"_qs) + u"/apps.json"_qs);
        // WriteOnly truncates, so each case replaces the text of the one before.
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(c.stored);
        list.close();
        EXPECT_TRUE(readAppsCache(u"c"_qs).empty());
    }
}

TEST(AppsCache, AnIconThatIsNoImageLoadsAsNothing)
{
    test::TempHome home;
    saveAppsCache({MacApp{u"A"_qs, u"a"_qs, QByteArray("not an image")}}, u"c"_qs);
    // An icon that cannot be decoded looks the same to the caller as one that was never saved: a
    // null image.
    EXPECT_TRUE(loadAppIcon(u"a"_qs, u"c"_qs).isNull());
}

TEST(AppsCache, AnIconLargerThanAnIconIsNotDecoded)
{
    test::TempHome home;
    // The limit applies to each side, not to the area: 1025 x 1 has far fewer pixels than 1024 x
    // 1024 and is still refused.
    const struct { const char *name; QSize size; bool decoded; } cases[] = {
        {"1024 x 1024 is decoded", {1024, 1024}, true},
        {"one pixel too wide", {1025, 1}, false},
        {"one pixel too tall", {1, 1025}, false},
        {"5600 x 5600", {5600, 5600}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = test::monoPng(c.size);
        // Proves that Qt itself can decode these bytes, so a null icon below comes from the
        // cache's limit and not from a bad PNG.
        ASSERT_FALSE(QImage::fromData(bytes).isNull());

        saveAppsCache({MacApp{u"Big"_qs, u"big"_qs, bytes}}, u"c"_qs);
        const QImage icon = loadAppIcon(u"big"_qs, u"c"_qs);
        EXPECT_EQ(!icon.isNull(), c.decoded);
        if (c.decoded) {
            EXPECT_EQ(icon.size(), c.size);
        }
    }
}

TEST(AppsCache, DotIdsTouchNothingOutsideApps)
{
    // safeFileName turns these into "__", "_" and ".._..", but leaves the empty id empty. An empty
    // name joined to the Apps path would mean Apps itself, and replacing that would take the
    // neighbour's folder with it.
    for (const QString &id : {u".."_qs, u"."_qs, u"../.."_qs, QString()}) {
        SCOPED_TRACE(id.toStdString());
        test::TempHome home;
        const QString container = home.path() + u"/group.com.zentu.kelvor"_qs;
        QDir().mkpath(container + u"/Library/Logs/Kelvor"_qs);
        // Seen from Apps, ".." is the container, so a save that took the id literally would
        // replace the folder that holds this log.
        QFile keep(container + u"/Library/Logs/Kelvor/app-2026-12-14.log"_qs);
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
        keep.write("keep me\n");
        keep.close();
        saveAppsCache({MacApp{u"A"_qs, u"a"_qs, std::nullopt}}, u"neighbour"_qs);

        saveAppsCache({MacApp{u"X"_qs, u"x"_qs, png(Qt::red)}}, id);

        EXPECT_EQ(read(keep.fileName()), "keep me\n");
        EXPECT_TRUE(QFile::exists(*appsCacheDirectory() + u"/neighbour/apps.json"_qs));
        // Walks the whole home and not just the container, so a file written further up is noticed
        // too.
        for (const QString &file : filesUnder(home.path()))
            EXPECT_TRUE(file.startsWith(u"group.com.zentu.kelvor/Apps/"_qs) || file.contains(u"Logs"_qs))
                << file.toStdString();
    }
}

TEST(AppsCache, WithoutAContainerNothingHappens)
{
    test::TempHome home;
    // A file where the container folder should be: the container cannot be had.
    const QString blocker = home.path() + u"/blocked"_qs;
    // The temporary QFile closes at the end of the statement and leaves an empty file behind. No
    // folder can be created below a path that is a file.
    QFile(blocker).open(QIODevice::WriteOnly);
    qputenv("KELVOR_HOME", blocker.toUtf8());
    EXPECT_EQ(appsCacheDirectory(), std::nullopt);
    saveAppsCache({MacApp{u"A"_qs, u"a"_qs, png(Qt::red)}}, u"c"_qs);
    EXPECT_TRUE(loadAppIcon(u"a"_qs, u"c"_qs).isNull());
    // The save gave up quietly: the blocking file is still the only thing in the home.
    EXPECT_EQ(filesUnder(home.path()), QStringList{u"blocked"_qs});
}

} // namespace
