#pragma once

// Work scheduled on the main thread's event loop after a delay, which its owner may cancel before it
// runs (a request's time-out, a delayed restart).

#include <functional>
#include <memory>

namespace MainQueue {

class WorkItem {
public:
    // After this the work never runs; calling it after the work ran changes nothing.
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }

private:
    bool m_cancelled = false;
};

// Runs the work on the main thread once the delay has passed, unless the item was cancelled first.
// A delay that is negative or not a number counts as none. Call it on the main thread; it needs the
// application object.
std::shared_ptr<WorkItem> after(double seconds, std::function<void()> work);

// While one of these lives, after() keeps its work here instead of on the event loop's timers, due
// at MediaClock::now() plus the delay, and runDue() runs it: tests step a manual media clock and
// then run what has fallen due. Main thread only; work still pending at the end never runs.
class Manual {
public:
    Manual();
    ~Manual();
    Manual(const Manual &) = delete;
    Manual &operator=(const Manual &) = delete;

    // Runs, earliest first (ties in the order they were scheduled), every item due by now,
    // including items that the work itself schedules due by now.
    void runDue();
    // Items neither run nor cancelled.
    int pending() const;

    struct Queue;

private:
    std::unique_ptr<Queue> m_queue;
};

} // namespace MainQueue
