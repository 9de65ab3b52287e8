#include "platform/WidgetCenter.h"

#include "platform/AppGroup.h"

#include <QFile>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>

namespace {

constexpr int kLockWaitMs = 10000;

quint64 readCount(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const quint64 count = file.readAll().trimmed().toULongLong(&ok);
    return ok ? count : 0;
}

} // namespace

namespace WidgetCenter {

QString counterPath(const QString &groupID)
{
    const auto container = AppGroup::containerPath(groupID);
    return container ? *container + u"/WidgetReloads"_qs : QString();
}

void reloadAllTimelines(const QString &groupID)
{
    const QString path = counterPath(groupID);
    if (path.isEmpty())
        return;
    // Threads of one process take the mutex, processes the lock file: no bump is lost to another.
    static QMutex mutex;
    QMutexLocker threadLock(&mutex);
    QLockFile processLock(path + u".lock"_qs);
    if (!processLock.tryLock(kLockWaitMs))
        return;
    // Replaced whole, so the watcher never reads half a number.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QByteArray::number(readCount(path) + 1));
    file.commit();
}

quint64 reloadCount(const QString &groupID)
{
    const QString path = counterPath(groupID);
    return path.isEmpty() ? 0 : readCount(path);
}

} // namespace WidgetCenter
