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
    // its event loop. done holds whatever it needs weakly: it runs even when that is gone. After
    // shutdown() the work still runs, and done never does.
    template <typename T>
    void post(std::function<T()> work, std::function<void(T)> done)
    {
        post([work = std::move(work), done = std::move(done)] {
            auto result = std::make_shared<T>(work());
            toMainThread([done, result] { done(std::move(*result)); });
        });
    }

    // The quit: from now on no result reaches the main thread, not even one already on its way, and
    // every queue of the process has run what it held by the time this returns. A program calls it
    // before its application object goes (a ShutdownGuard made right after that object does), since
    // a result is handed over through that object. Work queued later still runs (a log line written
    // during the quit). Safe to call more than once.
    static void shutdown();

    // Calls shutdown() when it goes.
    class ShutdownGuard {
    public:
        ShutdownGuard() = default;
        ~ShutdownGuard() { shutdown(); }
        ShutdownGuard(const ShutdownGuard &) = delete;
        ShutdownGuard &operator=(const ShutdownGuard &) = delete;
    };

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
