#include "platform/SerialQueue.h"

#include <QCoreApplication>

#include <future>
#include <vector>

#include <malloc.h>

namespace {

// What the queues of the process share: whether results still go to the main thread, and every
// queue a shutdown drains.
struct Queues {
    std::mutex mutex;
    bool delivering = true;
    std::vector<SerialQueue *> all;
};

// Made by the first queue, so it outlives every queue of the process.
Queues &queues()
{
    static Queues instance;
    return instance;
}

} // namespace

SerialQueue::SerialQueue() : m_thread([this] { run(); })
{
    std::lock_guard lock(queues().mutex);
    queues().all.push_back(this);
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(queues().mutex);
        std::erase(queues().all, this);
    }
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SerialQueue::post(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void SerialQueue::runAndWait(const std::function<void()> &work)
{
    if (std::this_thread::get_id() == m_thread.get_id()) {
        work();
        return;
    }
    std::promise<void> done;
    post([&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

void SerialQueue::releaseFreedMemory()
{
    malloc_trim(0);
}

void SerialQueue::shutdown()
{
    std::vector<SerialQueue *> draining;
    {
        std::lock_guard lock(queues().mutex);
        queues().delivering = false;
        draining = queues().all;
    }
    // Not under the lock: a task may make a queue of its own (the log's writer, on first use).
    for (SerialQueue *queue : draining)
        queue->runAndWait([] {});
}

void SerialQueue::toMainThread(std::function<void()> work)
{
    // Under the lock a shutdown takes, and a program shuts the queues down before its application
    // object goes: the object found here stays until the event is posted. A result the main loop
    // reaches after the shutdown is dropped there.
    std::lock_guard lock(queues().mutex);
    QCoreApplication *app = QCoreApplication::instance();
    if (!queues().delivering || !app)
        return;
    QMetaObject::invokeMethod(
        app,
        [work = std::move(work)] {
            {
                std::lock_guard lock(queues().mutex);
                if (!queues().delivering)
                    return;
            }
            work();
        },
        Qt::QueuedConnection);
}

void SerialQueue::run()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}
