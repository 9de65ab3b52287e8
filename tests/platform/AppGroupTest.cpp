/*
 * Checks that the app group's folders lie under the user's home and carry mode 0700, both when
 * they are first made and when a container is already there with wider permissions. Each test
 * works in a temporary home of its own.
 */
#include "platform/AppGroup.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

unsigned modeOf(const QString &path)
{
    struct stat info {};
    // Zero matches no mode expected here, so a missing folder fails the comparison with 0700.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

TEST(AppGroup, TheFoldersItMakesOnlyTheUserCanEnter)
{
    test::TempHome home;
    const auto container = AppGroup::containerPath(u"group.com.zentu.kelvor"_qs);
    ASSERT_TRUE(container);
    const struct { const char *name; QString path; } folders[] = {
        {"container", *container},
        {"library", AppGroup::libraryPath()},
        {"runtime", AppGroup::runtimePath()},
    };
    for (const auto &folder : folders) {
        SCOPED_TRACE(folder.name);
        EXPECT_TRUE(folder.path.startsWith(home.path()));
        EXPECT_EQ(modeOf(folder.path), 0700u);
    }
}

TEST(AppGroup, AContainerLeftOpenByAnOlderVersionIsClosed)
{
    test::TempHome home;
    const QString path = home.path() + u"/group.com.zentu.kelvor"_qs;
    ASSERT_TRUE(QDir().mkpath(path + u"/Library/Logs/Kelvor"_qs));
    // Set explicitly, since the mode mkpath leaves depends on the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);

    // This call does the tightening, so the mode is read after it.
    EXPECT_EQ(AppGroup::containerPath(u"group.com.zentu.kelvor"_qs), path);
    EXPECT_EQ(modeOf(path), 0700u);
    EXPECT_TRUE(QDir(path + u"/Library/Logs/Kelvor"_qs).exists());   // its content stays
}

} // namespace
