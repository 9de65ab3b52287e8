#pragma once

// What the connection object hands each of its collaborators: the clock their times come from, the
// main queue their delayed work goes on, and the tag their log lines carry, the connection
// object's own, whichever file writes them.

#include "Kelvor/core/Assign.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"

#include <QString>

#include <functional>
#include <memory>

struct ClientContext {
    // Seconds of the media clock (a test's manual clock when one is installed).
    std::function<double()> now = MediaClock::now;
    // Work on the main thread after a delay, cancellable (a test's manual queue when one is installed).
    std::function<std::shared_ptr<MainQueue::WorkItem>(double, std::function<void()>)> after = MainQueue::after;
    QString logTag = QStringLiteral("RemoteClient");

    // Logs the line with the tag, escaped as a whole (AppLog::escaped): pass outside text as it came.
    void log(const QString &line) const;
    // For a store write that failed, logs "cannot write " + what; gives back ok.
    bool written(bool ok, const QString &what) const;
    // Asks the widget program to reload every timeline; a request that cannot be written is logged.
    void reloadWidgets() const;
};

