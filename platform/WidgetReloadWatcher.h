#pragma once

// The widget program's side of WidgetCenter: follows an app group's reload counter and says when
// some program asked for the timelines to be rebuilt. The counter's file is replaced whole on every
// bump, so the watch is on the container folder, and every change there is checked against the
// number last seen.

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

class WidgetReloadWatcher : public QObject {
    Q_OBJECT
public:
    explicit WidgetReloadWatcher(const QString &groupID, QObject *parent = nullptr);

    // The counter as last seen.
    quint64 count() const { return m_count; }

signals:
    // The counter moved on from the number last seen (a counter that was started again counts too).
    void reloadRequested(quint64 count);

private:
    void check();

    QString m_group;
    QFileSystemWatcher m_watcher;
    quint64 m_count = 0;
};
