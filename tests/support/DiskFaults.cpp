/*
 * Puts a folder into a failing state by mounting over it for an object's lifetime: a tiny tmpfs
 * that fill() uses up, or a bind mount of the folder onto itself turned read-only. Each
 * constructor records whether its mount succeeded, and the destructor unmounts only then.
 */
#include "DiskFaults.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Room for a few small files only, so filling it is quick.
constexpr auto kSmallDiskOptions = "size=256k,mode=0755";

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

bool unmount(const QString &folder)
{
    // Detaching works even while a file in the folder is still open.
    return ::umount2(encoded(folder).constData(), MNT_DETACH) == 0;
}

} // namespace

namespace test {

FullDisk::FullDisk(const QString &folder) : m_folder(folder)
{
    QDir().mkpath(folder);
    m_mounted = ::mount("tmpfs", encoded(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, kSmallDiskOptions) == 0;
}

FullDisk::~FullDisk()
{
    if (m_mounted)
        unmount(m_folder);
}

bool FullDisk::fill(int pagesLeft)
{
    const int fd = ::open(encoded(m_folder + u"/.filler"_qs).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The file system counts whole pages: a page at a time fills it exactly.
    const qsizetype page = qsizetype(::sysconf(_SC_PAGESIZE));
    const QByteArray piece(page, 'x');
    off_t size = 0;
    ssize_t written = 0;
    while ((written = ::write(fd, piece.constData(), size_t(page))) == page)
        size += written;
    // Only running out of space counts as full. With 4096-byte pages, 64 written and pagesLeft 1,
    // the file is cut from 262144 to 258048 bytes.
    const bool full = written < 0 && errno == ENOSPC && ::ftruncate(fd, size - off_t(pagesLeft) * page) == 0;
    ::close(fd);
    return full;
}

ReadOnlyFolder::ReadOnlyFolder(const QString &folder) : m_folder(folder)
{
    const QByteArray path = encoded(folder);
    if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0)
        return;
    m_mounted = true;
    // The kernel ignores the read-only flag on the first bind, so a remount has to set it.
    if (::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        unmount(folder);
        m_mounted = false;
    }
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    if (m_mounted)
        unmount(m_folder);
}

} // namespace test
