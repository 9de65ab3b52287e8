#include "platform/MainQueue.h"

#include "platform/MediaClock.h"
#include "platform/Numbers.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace MainQueue {

// Delayed work in the order it falls due (ties in the order it was scheduled). A cancelled item
// leaves at once, with its work; the timeline never holds one.
struct Timeline {
    using Key = std::pair<double, quint64>;

    ~Timeline()
    {
        for (auto &[key, item] : items)
            item->m_timeline = nullptr;
    }

    void add(double due, const std::shared_ptr<WorkItem> &item)
    {
        item->m_key = {due, next++};
        item->m_timeline = this;
        items.emplace(item->m_key, item);
        changed();
    }

    void remove(WorkItem &item)
    {
        item.m_timeline = nullptr;
        items.erase(item.m_key);
        changed();
    }

    // The earliest item if it is due by `now` and was scheduled before `before`; it leaves the
    // timeline.
    std::shared_ptr<WorkItem> takeDue(double now, quint64 before)
    {
        if (items.empty() || items.begin()->first.first > now || items.begin()->first.second >= before)
            return nullptr;
        std::shared_ptr<WorkItem> item = std::move(items.begin()->second);
        items.erase(items.begin());
        item->m_timeline = nullptr;
        return item;
    }

    static std::shared_ptr<WorkItem> make(std::function<void()> work)
    {
        auto item = std::make_shared<WorkItem>();
        item->m_work = std::move(work);
        return item;
    }

    static void run(WorkItem &item)
    {
        // Taken out first: the work may cancel its own item or drop the last reference to it.
        const std::function<void()> work = std::exchange(item.m_work, nullptr);
        if (!item.m_cancelled && work)
            work();
    }

    std::map<Key, std::shared_ptr<WorkItem>> items;
    quint64 next = 0;
    std::function<void()> changed = [] {};
};

struct Manual::Queue {
    Timeline timeline;
};

namespace {

// Main thread only, like every caller of after() and every().
Manual::Queue *manualQueue = nullptr;

int milliseconds(double seconds)
{
    return std::max(0, Numbers::roundedSaturating<int>(seconds * 1000).value_or(0));
}

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The event loop's side: one timer, set for the earliest item, on the steady clock the loop's own
// timers use. It goes with the application object.
class LoopTimeline final : public QObject {
public:
    static LoopTimeline &instance()
    {
        static QPointer<LoopTimeline> current;
        if (!current)
            current = new LoopTimeline(QCoreApplication::instance());
        return *current;
    }

    Timeline timeline;

private:
    explicit LoopTimeline(QObject *parent) : QObject(parent)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { runDue(); });
        timeline.changed = [this] { arm(); };
    }

    void runDue()
    {
        // What the work schedules waits for the next turn of the loop, even when due at once.
        const quint64 before = timeline.next;
        const double now = steadySeconds();
        while (const auto item = timeline.takeDue(now, before))
            Timeline::run(*item);
        arm();
    }

    void arm()
    {
        if (timeline.items.empty()) {
            m_timer.stop();
            return;
        }
        const double due = timeline.items.begin()->first.first;
        // Rounded up: a timer that fires before its item is due only sets itself again.
        const int wait = std::max(0, Numbers::roundedSaturating<int>(std::ceil((due - steadySeconds()) * 1000)).value_or(0));
        if (!m_timer.isActive() || m_armedFor != due) {
            m_armedFor = due;
            m_timer.start(wait);
        }
    }

    QTimer m_timer;
    double m_armedFor = 0;
};

} // namespace

void WorkItem::cancel()
{
    m_cancelled = true;
    m_work = nullptr;
    if (m_timeline)
        m_timeline->remove(*this);
}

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
    // Including what the work schedules, when that is due by now too.
    while (const auto item = m_queue->timeline.takeDue(MediaClock::now(), std::numeric_limits<quint64>::max()))
        Timeline::run(*item);
}

int Manual::pending() const
{
    return int(m_queue->timeline.items.size());
}

std::vector<double> Manual::dueTimes() const
{
    std::vector<double> times;
    for (const auto &[key, item] : m_queue->timeline.items)
        times.push_back(key.first);
    return times;
}

std::shared_ptr<WorkItem> after(double seconds, std::function<void()> work)
{
    auto item = Timeline::make(std::move(work));
    const double delay = std::isnan(seconds) ? 0 : std::max(0.0, seconds);
    if (manualQueue) {
        manualQueue->timeline.add(MediaClock::now() + delay, item);
        return item;
    }
    if (milliseconds(delay) == 0) {
        // Next turn of the loop, in order with everything else posted to it: no timer at all.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [item] { Timeline::run(*item); }, Qt::QueuedConnection);
        return item;
    }
    LoopTimeline::instance().timeline.add(steadySeconds() + delay, item);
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

int liveTimers()
{
    return int(LoopTimeline::instance().timeline.items.size());
}

} // namespace MainQueue
