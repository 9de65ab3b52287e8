#pragma once

// Work on the main thread's event loop: once after a delay, which its owner may cancel before it
// runs (a request's time-out, a delayed restart, the trackpad's hold), or again and again at an
// interval (the connection object's tick and keep-alive).
//
// Tests install a Manual queue, as they install MediaClock's manual clock: delayed work then waits
// for the media clock and the test, and repeating work waits for the test alone.

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class QObject;
class QTimer;

namespace MainQueue {

class WorkItem {
public:
    // After this the work never runs; calling it after the work ran changes nothing.
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }

private:
    bool m_cancelled = false;
};

// Runs the work on the main thread once the delay has passed, unless the item was cancelled first;
// never inside this call. A delay that is negative or not a number counts as none. Call it on the
// main thread; it needs the application object.
std::shared_ptr<WorkItem> after(double seconds, std::function<void()> work);

// Runs the work on the main thread every interval from now on, until the timer is deleted; the
// timer is a child of the context, so it goes with it. None under a manual queue.
QTimer *every(double seconds, QObject *context, std::function<void()> work);

// While one lives (on the main thread), after() keeps its work here: the work falls due at
// MediaClock::now() + delay and runs only when the test calls runDue(). every() starts nothing:
// the test calls the repeated work itself, exactly when it means to.
class Manual {
public:
    Manual();
    ~Manual();
    Manual(const Manual &) = delete;
    Manual &operator=(const Manual &) = delete;

    // Runs the work that is due by MediaClock::now(), in the order it falls due (in the order it was
    // scheduled when due together). Work scheduled meanwhile waits for the next call, due or not.
    void runDue();
    // Work waiting to run: neither run nor cancelled.
    std::size_t pending() const;

private:
    struct Entry {
        double due = 0;
        std::shared_ptr<WorkItem> item;
        std::function<void()> work;
    };

    std::vector<Entry> m_entries;
    friend std::shared_ptr<WorkItem> after(double, std::function<void()>);
};

} // namespace MainQueue
