#pragma once

// Asks the widget program to rebuild every widget's timeline. The request is a counter in a file of
// the app group's container; the widget program watches that file's folder and reloads when the
// number grows. Any process of the group may bump it.

#include <QString>
#include <QtGlobal>

namespace WidgetCenter {

// Reload all timelines (never a single kind: every widget reads the same shared stores). False when
// the request could not be written (no container, the lock or the write failed); the caller logs it.
bool reloadAllTimelines(const QString &groupID);

// How many reloads were asked for in this container so far; 0 when none or unreadable.
quint64 reloadCount(const QString &groupID);

// The counter's file; empty without a container.
QString counterPath(const QString &groupID);

} // namespace WidgetCenter
