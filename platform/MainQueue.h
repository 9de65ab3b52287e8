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

} // namespace MainQueue
