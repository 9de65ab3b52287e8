#include "platform/MainQueue.h"

#include "platform/MediaClock.h"
#include "platform/Numbers.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace MainQueue {

struct Manual::Queue {
    // Keyed by due time, then by the order of scheduling.
    std::map<std::pair<double, quint64>, std::pair<std::shared_ptr<WorkItem>, std::function<void()>>> items;
    quint64 next = 0;
};

namespace {

// Main thread only, like every caller of after() and every().
Manual::Queue *manualQueue = nullptr;

int milliseconds(double seconds)
{
    return std::max(0, Numbers::roundedSaturating<int>(seconds * 1000).value_or(0));
}

} // namespace

Manual::Manual() : m_queue(std::make_unique<Queue>())
{
    manualQueue = m_queue.get();
}

Manual::~Manual()
{
    if (manualQueue == m_queue.get())
        manualQueue = nullptr;
}

void Manual::runDue()
{
    auto &items = m_queue->items;
    while (!items.empty() && items.begin()->first.first <= MediaClock::now()) {
        auto [item, work] = std::move(items.begin()->second);
        items.erase(items.begin());
        if (!item->isCancelled())
            work();
    }
}

int Manual::pending() const
{
    return int(std::count_if(m_queue->items.begin(), m_queue->items.end(),
                             [](const auto &entry) { return !entry.second.first->isCancelled(); }));
}

std::shared_ptr<WorkItem> after(double seconds, std::function<void()> work)
{
    auto item = std::make_shared<WorkItem>();
    if (manualQueue) {
        const double delay = std::isnan(seconds) ? 0 : std::max(0.0, seconds);
        manualQueue->items.emplace(std::pair(MediaClock::now() + delay, manualQueue->next++),
                                   std::pair(item, std::move(work)));
        return item;
    }
    QTimer::singleShot(milliseconds(seconds), Qt::PreciseTimer, QCoreApplication::instance(), [item, work = std::move(work)] {
        if (!item->isCancelled())
            work();
    });
    return item;
}

QTimer *every(double seconds, QObject *context, std::function<void()> work)
{
    if (manualQueue)
        return nullptr;
    auto *timer = new QTimer(context);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(milliseconds(seconds));
    QObject::connect(timer, &QTimer::timeout, context, std::move(work));
    timer->start();
    return timer;
}

} // namespace MainQueue
