/*
 * Takes the counter's value at construction as its baseline and signals when a later read differs;
 * several bumps between two folder notifications give one signal with the newest number.
 */
#include "platform/WidgetReloadWatcher.h"

#include "platform/AppGroup.h"
#include "platform/WidgetCenter.h"

WidgetReloadWatcher::WidgetReloadWatcher(const QString &groupID, QObject *parent)
    : QObject(parent), m_group(groupID), m_count(WidgetCenter::reloadCount(groupID))
{
    // Without a container nothing is watched, so the signal never fires.
    if (const auto container = AppGroup::containerPath(groupID))
        m_watcher.addPath(*container);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &WidgetReloadWatcher::check);
}

void WidgetReloadWatcher::check()
{
    const quint64 now = WidgetCenter::reloadCount(m_group);
    if (now == m_count)
        return;   // another file of the container changed
    m_count = now;
    emit reloadRequested(now);
}
