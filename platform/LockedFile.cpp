#include "platform/LockedFile.h"

#include "platform/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>

namespace {

// A writer that holds the lock longer than this is stuck; better to report the write as failed.
constexpr int kLockWaitMs = 10000;

// Threads of one process take this before the lock file, which only tells processes apart.
QMutex &writerMutex()
{
    static QMutex mutex;
    return mutex;
}

} // namespace

namespace LockedFile {

bool update(const QString &path,
            const std::function<std::optional<QByteArray>(const std::optional<QByteArray> &)> &change,
            const std::function<bool(const Replace &replace)> &replacing)
{
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;

    // QLockFile reads a lock it finds to see whether it is stale, and would wait for good on a FIFO;
    // something that is not a file of ours at either path is left alone and nothing is written.
    const QString lockPath = path + u".lock"_qs;
    if (RegularFile::holdsOther(lockPath))
        return false;

    QMutexLocker threadLock(&writerMutex());
    QLockFile processLock(lockPath);
    if (!processLock.tryLock(kLockWaitMs))
        return false;
    if (RegularFile::holdsOther(path))
        return false;

    const std::optional<QByteArray> bytes = change(RegularFile::read(path));
    if (!bytes)
        return true;
    return RegularFile::replace(path, *bytes, replacing);
}

} // namespace LockedFile
