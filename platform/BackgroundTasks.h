#pragma once

// Background tasks: a named request to go on running while the app is not in front. A Linux process
// is not suspended when its window is hidden, so nothing here ever stops the app; the tasks are
// recorded so the app's bookkeeping can be read, and a task's expiration handler runs only when the
// task is expired on purpose (as a phone system does when the time it grants runs out).

#include <QString>
#include <QStringList>

#include <functional>
#include <map>

class BackgroundTasks {
public:
    using Identifier = quint64;
    static constexpr Identifier invalid = 0;

    // The process's one instance (main thread).
    static BackgroundTasks &shared();

    // A new task under the name; its handler runs if the task expires before it is ended.
    Identifier begin(const QString &name, std::function<void()> expirationHandler);
    // Ends the task; an unknown or already ended identifier changes nothing.
    void end(Identifier id);
    // Takes the time back: runs the task's expiration handler (which is expected to end it).
    void expire(Identifier id);

    // The names of the running tasks, oldest first.
    QStringList running() const;
    // Every task begun so far.
    int begunCount() const { return m_begun; }

private:
    struct Task {
        QString name;
        std::function<void()> expirationHandler;
    };
    std::map<Identifier, Task> m_tasks;
    Identifier m_next = 1;
    int m_begun = 0;
};
