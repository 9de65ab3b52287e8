#include "platform/MainQueue.h"

#include "platform/Numbers.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace MainQueue {

std::shared_ptr<WorkItem> after(double seconds, std::function<void()> work)
{
    auto item = std::make_shared<WorkItem>();
    const int ms = std::max(0, Numbers::roundedSaturating<int>(seconds * 1000).value_or(0));
    QTimer::singleShot(ms, Qt::PreciseTimer, QCoreApplication::instance(), [item, work = std::move(work)] {
        if (!item->isCancelled())
            work();
    });
    return item;
}

} // namespace MainQueue
