/*
 * Keeps each begun task in a map under a rising identifier, so listing the map gives begin order;
 * ending a task erases its entry, while expiring one only calls its handler and leaves the erasing
 * to that handler.
 */
#include "platform/BackgroundTasks.h"

BackgroundTasks &BackgroundTasks::shared()
{
    static BackgroundTasks instance;
    return instance;
}

BackgroundTasks::Identifier BackgroundTasks::begin(const QString &name, std::function<void()> expirationHandler)
{
    // Counting starts at 1, so the first task cannot get the invalid identifier 0.
    const Identifier id = m_next++;
    m_tasks.emplace(id, Task{name, std::move(expirationHandler)});
    ++m_begun;
    return id;
}

void BackgroundTasks::end(Identifier id)
{
    m_tasks.erase(id);
}

void BackgroundTasks::expire(Identifier id)
{
    const auto it = m_tasks.find(id);
    if (it == m_tasks.end())
        return;
    // The handler usually ends the task, which erases the entry it lives in.
    const auto handler = it->second.expirationHandler;
    if (handler)
        handler();
}

QStringList BackgroundTasks::running() const
{
    QStringList names;
    for (const auto &[id, task] : m_tasks)
        names << task.name;
    return names;
}
