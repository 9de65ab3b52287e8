#include "platform/LockedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>

namespace {

// A writer that holds the lock longer than this is stuck; better to report the write as failed.
constexpr int kLockWaitMs = 10000;

// Threads of one process take this before the lock file, which only tells processes apart.
QMutex &writerMutex()
{
    static QMutex mutex;
    return mutex;
}

std::optional<QByteArray> readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

namespace LockedFile {

bool update(const QString &path,
            const std::function<std::optional<QByteArray>(const std::optional<QByteArray> &)> &change)
{
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;

    QMutexLocker threadLock(&writerMutex());
    QLockFile processLock(path + u".lock"_qs);
    if (!processLock.tryLock(kLockWaitMs))
        return false;

    const std::optional<QByteArray> bytes = change(readAll(path));
    if (!bytes)
        return true;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(*bytes) != bytes->size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace LockedFile
