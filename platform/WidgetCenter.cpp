#include "platform/WidgetCenter.h"

#include "platform/AppGroup.h"
#include "platform/LockedFile.h"
#include "platform/RegularFile.h"

namespace {

std::optional<quint64> countIn(const std::optional<QByteArray> &bytes)
{
    bool ok = false;
    const quint64 count = bytes ? bytes->trimmed().toULongLong(&ok) : 0;
    return ok ? std::optional(count) : std::nullopt;
}

} // namespace

namespace WidgetCenter {

QString counterPath(const QString &groupID)
{
    const auto container = AppGroup::containerPath(groupID);
    return container ? *container + u"/WidgetReloads"_qs : QString();
}

bool reloadAllTimelines(const QString &groupID)
{
    // No bump is lost to another thread or process, and the watcher never reads half a number.
    // A broken counter starts again rather than blocking every later reload.
    return LockedFile::update(counterPath(groupID), [](const std::optional<QByteArray> &bytes) {
        return std::optional(QByteArray::number(countIn(bytes).value_or(0) + 1));
    });
}

quint64 reloadCount(const QString &groupID)
{
    return countIn(RegularFile::read(counterPath(groupID))).value_or(0);
}

} // namespace WidgetCenter
