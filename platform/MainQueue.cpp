#include "platform/MainQueue.h"

#include "platform/MediaClock.h"
#include "platform/Numbers.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace MainQueue {
namespace {

// Main thread only, like every caller of after() and every().
Manual *manualQueue = nullptr;

int milliseconds(double seconds)
{
    return std::max(0, Numbers::roundedSaturating<int>(seconds * 1000).value_or(0));
}

} // namespace

std::shared_ptr<WorkItem> after(double seconds, std::function<void()> work)
{
    auto item = std::make_shared<WorkItem>();
    if (manualQueue) {
        const double delay = std::isnan(seconds) ? 0 : std::max(0.0, seconds);
        manualQueue->m_entries.push_back({MediaClock::now() + delay, item, std::move(work)});
        return item;
    }
    QTimer::singleShot(milliseconds(seconds), Qt::PreciseTimer, QCoreApplication::instance(),
                       [item, work = std::move(work)] {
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

Manual::Manual()
{
    manualQueue = this;
}

Manual::~Manual()
{
    if (manualQueue == this)
        manualQueue = nullptr;
}

void Manual::runDue()
{
    const double now = MediaClock::now();
    // Work may schedule more work: take out what is due before running any of it.
    const auto notDue = std::stable_partition(m_entries.begin(), m_entries.end(),
                                              [&](const Entry &entry) { return entry.due <= now; });
    std::vector<Entry> due(std::make_move_iterator(m_entries.begin()), std::make_move_iterator(notDue));
    m_entries.erase(m_entries.begin(), notDue);
    std::stable_sort(due.begin(), due.end(), [](const Entry &a, const Entry &b) { return a.due < b.due; });
    for (const Entry &entry : due)
        if (!entry.item->isCancelled())
            entry.work();
}

std::size_t Manual::pending() const
{
    return std::size_t(std::count_if(m_entries.begin(), m_entries.end(),
                                     [](const Entry &entry) { return !entry.item->isCancelled(); }));
}

} // namespace MainQueue
