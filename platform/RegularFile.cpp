#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Deeper than any folder the programs make; a tree deeper than this is not ours and stays.
constexpr int kMaxDepth = 16;

// Removes the entry name of the folder open at parent, as removeAll says.
bool removeEntry(int parent, const char *name, int depth)
{
    struct stat info {};
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT;
    if (depth >= kMaxDepth)
        return false;
    // Opened without following, so a link swapped in since the look above is not entered.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR *folder = ::fdopendir(fd);
    if (!folder) {
        ::close(fd);
        return false;
    }
    // Every name first: removing while reading the folder may skip entries.
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(folder)) {
        const std::string child = entry->d_name;
        if (child != "." && child != "..")
            names.push_back(child);
    }
    bool removed = true;
    for (const std::string &child : names)
        removed = removeEntry(::dirfd(folder), child.c_str(), depth + 1) && removed;
    ::closedir(folder);
    return removed && (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
}

// The regular file at path opened for reading, with its size; -1 when the path holds anything else
// or cannot be opened. Not blocking at open: a FIFO without a writer would otherwise hold the reader
// for good. What was opened is checked, not the path, so nothing swapped in between is read either.
int openRegular(const QString &path, qint64 &size)
{
    if (path.isEmpty())
        return -1;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    size = qint64(info.st_size);
    return fd;
}

} // namespace

namespace RegularFile {

std::optional<QByteArray> read(const QString &path, qint64 maxBytes)
{
    qint64 size = 0;
    const int fd = openRegular(path, size);
    if (fd < 0)
        return std::nullopt;
    if (maxBytes >= 0 && size > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    if (maxBytes < 0)
        return file.readAll();
    // As much as the file holds, and no more than one byte past the bound for a file that grew
    // since the look above.
    QByteArray bytes = file.read(std::min<qint64>(size, maxBytes) + 1);
    if (bytes.size() > size && bytes.size() <= maxBytes)
        bytes += file.read(maxBytes + 1 - bytes.size());
    if (bytes.size() > maxBytes)
        return std::nullopt;
    return bytes;
}

bool appendTo(QIODevice &out, const QString &path)
{
    qint64 left = 0;
    const int fd = openRegular(path, left);
    if (fd < 0)
        return true;
    constexpr qint64 piece = 1024 * 1024;
    QByteArray buffer(piece, Qt::Uninitialized);
    bool written = true;
    while (written && left > 0) {
        const ssize_t got = ::read(fd, buffer.data(), size_t(std::min(left, piece)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;   // shortened meanwhile: what was there is appended
        written = out.write(buffer.constData(), got) == got;
        left -= got;
    }
    ::close(fd);
    return written;
}

bool holdsOther(const QString &path)
{
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return !S_ISREG(info.st_mode);
}

bool holdsFolder(const QString &path)
{
    struct stat info {};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool removeAll(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo entry(path);
    const QString name = entry.fileName();
    if (name.isEmpty() || name == u"."_qs || name == u".."_qs)
        return false;
    const int parent = ::open(QFile::encodeName(entry.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return errno == ENOENT;
    const bool removed = removeEntry(parent, QFile::encodeName(name).constData(), 0);
    ::close(parent);
    return removed;
}

bool replace(const QString &path, const QByteArray &bytes, const std::function<bool(const Replace &)> &replacing)
{
    const QFileInfo target(path);
    QTemporaryFile file(target.absolutePath() + u"/."_qs + target.fileName() + u".new-XXXXXX"_qs);
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0)
        return false;
    const Replace step = [&] {
        if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
            return false;
        file.setAutoRemove(false);
        return true;
    };
    return replacing ? replacing(step) : step();
}

} // namespace RegularFile
