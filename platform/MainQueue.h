#pragma once

// Work on the main thread's event loop: once after a delay, which its owner may cancel before it
// runs (a request's time-out, a delayed restart, the trackpad's hold), or again and again at an
// interval (the connection object's tick and keep-alive).
//
// Tests install a Manual queue, as they install MediaClock's manual clock: delayed work then waits
// for the media clock and the test, and repeating work waits for the test alone.

#include <QtGlobal>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QObject;
class QTimer;

namespace MainQueue {

struct Timeline;

class WorkItem {
public:
    // After this the work never runs, and it lets go at once of the work and of its place on the
    // queue's timer; calling it after the work ran changes nothing.
    void cancel();
    bool isCancelled() const { return m_cancelled; }

private:
    friend struct Timeline;

    std::function<void()> m_work;
    Timeline *m_timeline = nullptr;   // where it waits; none once run or cancelled, or for no delay
    std::pair<double, quint64> m_key;
    bool m_cancelled = false;
};

// Runs the work on the main thread once the delay has passed, unless the item was cancelled first;
// never inside this call. A delay that is negative or not a number counts as none. Call it on the
// main thread; it needs the application object.
std::shared_ptr<WorkItem> after(double seconds, std::function<void()> work);

// Runs the work on the main thread every interval from now on, until the timer is deleted; the
// timer is a child of the context, so it goes with it. None under a manual queue.
QTimer *every(double seconds, QObject *context, std::function<void()> work);

// Delayed work waiting for the event loop's timer: neither run nor cancelled. All of it shares one
// timer, set for the earliest; cancelled work holds no place there.
int liveTimers();

// While one of these lives, after() keeps its work here instead of on the event loop's timers, due
// at MediaClock::now() plus the delay, and runDue() runs it: tests step a manual media clock and
// then run what has fallen due. every() starts nothing: the test calls the repeated work itself,
// exactly when it means to. Main thread only; work still pending at the end never runs.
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
    // When each of them falls due, earliest first.
    std::vector<double> dueTimes() const;

    struct Queue;

private:
    std::unique_ptr<Queue> m_queue;
};

} // namespace MainQueue
