#pragma once

// Work the main thread must not wait for (parsing a large frame, writing a cache, copying files):
// one thread of its own runs the tasks in the order they were queued, and a result comes back to
// the main thread through its event loop, in the same order.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class SerialQueue {
public:
    SerialQueue();
    // Runs what is still queued, then stops; results not yet delivered are dropped.
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    // Runs the work on the queue's thread after everything queued before it.
    void post(std::function<void()> work);

    // The same, and waits until it has run; called on the queue's own thread, it runs at once.
    void runAndWait(const std::function<void()> &work);

    // Runs the work on the queue's thread, then hands its result to done on the main thread through
    // its event loop. done holds whatever it needs weakly: it runs even when that is gone.
    template <typename T>
    void post(std::function<T()> work, std::function<void(T)> done)
    {
        post([work = std::move(work), done = std::move(done)] {
            auto result = std::make_shared<T>(work());
            toMainThread([done, result] { done(std::move(*result)); });
        });
    }

    // Bytes the program freed but the allocator keeps: handed back to the system after a task that
    // held a large buffer, so one huge message does not keep the process large.
    static void releaseFreedMemory();

private:
    static void toMainThread(std::function<void()> work);
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;   // last: starts once the members above exist
};
