#include "Kelvor/client/ScreenDecodeQueue.h"

#include "Kelvor/client/ScreenDecoder.h"
#include "Kelvor/client/ScreenLayer.h"

#include <QMetaObject>
#include <QObject>

struct ScreenDecodeQueue::Worker {
    ScreenDecoder decoder;
};

ScreenDecodeQueue::ScreenDecodeQueue(std::shared_ptr<ScreenLayer> layer, QObject *context, Callbacks callbacks,
                                     qsizetype backlogLimit)
    : m_layer(std::move(layer))
    , m_context(context)
    , m_callbacks(std::move(callbacks))
    , m_backlogLimit(backlogLimit)
    , m_worker(std::make_unique<Worker>())
    , m_thread([this] { run(); })
{
}

ScreenDecodeQueue::~ScreenDecodeQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void ScreenDecodeQueue::reset(quint64 stream)
{
    std::lock_guard lock(m_mutex);
    ++m_epoch;
    m_stream = stream;
    m_failed = false;
    dropUnits();
    m_jobs.push_back({Reset{}, m_epoch});
    m_wake.notify_one();
}

void ScreenDecodeQueue::setFormat(const QByteArray &description)
{
    push(Format{description});
}

void ScreenDecodeQueue::decode(const QByteArray &accessUnit, double arrival)
{
    std::lock_guard lock(m_mutex);
    m_backlog += accessUnit.size();
    m_jobs.push_back({Unit{accessUnit, arrival}, m_epoch});
    m_wake.notify_one();
}

void ScreenDecodeQueue::flush()
{
    std::lock_guard lock(m_mutex);
    ++m_epoch;
    m_failed = false;
    dropUnits();
    m_jobs.push_back({Flush{}, m_epoch});
    m_wake.notify_one();
}

void ScreenDecodeQueue::whenDone(std::function<void()> work)
{
    push(Done{std::move(work)});
}

bool ScreenDecodeQueue::failed() const
{
    std::lock_guard lock(m_mutex);
    return m_failed;
}

qsizetype ScreenDecodeQueue::backlog() const
{
    std::lock_guard lock(m_mutex);
    return m_backlog;
}

bool ScreenDecodeQueue::isBehind()
{
    std::lock_guard lock(m_mutex);
    if (m_backlog >= m_backlogLimit)
        m_full = true;
    return m_full;
}

void ScreenDecodeQueue::push(Job job)
{
    std::lock_guard lock(m_mutex);
    m_jobs.push_back({std::move(job), m_epoch});
    m_wake.notify_one();
}

// Called with the mutex held.
void ScreenDecodeQueue::dropUnits()
{
    std::erase_if(m_jobs, [](const Queued &queued) { return std::holds_alternative<Unit>(queued.job); });
    m_backlog = 0;
    if (m_full) {
        m_full = false;
        post(m_callbacks.roomAgain);
    }
}

void ScreenDecodeQueue::post(std::function<void()> work)
{
    if (work)
        QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
}

void ScreenDecodeQueue::run()
{
    ScreenDecoder &decoder = m_worker->decoder;
    for (;;) {
        Queued next;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            next = std::move(m_jobs.front());
            m_jobs.pop_front();
            if (const auto *unit = std::get_if<Unit>(&next.job)) {
                m_backlog -= unit->data.size();
                if (m_full && m_backlog < m_backlogLimit / 2) {
                    m_full = false;
                    post(m_callbacks.roomAgain);
                }
                // A failed decoder takes nothing more until it is flushed.
                if (m_failed || next.epoch != m_epoch)
                    continue;
            }
        }

        if (std::holds_alternative<Reset>(next.job)) {
            decoder.close();
        } else if (const auto *format = std::get_if<Format>(&next.job)) {
            if (!decoder.open(format->description)) {
                std::lock_guard lock(m_mutex);
                if (next.epoch == m_epoch)
                    m_failed = true;
            }
        } else if (std::holds_alternative<Flush>(next.job)) {
            decoder.flush();
        } else if (auto *done = std::get_if<Done>(&next.job)) {
            post(std::move(done->work));
        } else if (const auto *unit = std::get_if<Unit>(&next.job)) {
            QImage image;
            const ScreenDecoder::Outcome outcome = decoder.decode(unit->data, image);
            std::lock_guard lock(m_mutex);
            if (next.epoch != m_epoch)
                continue;   // reset or flushed meanwhile: this picture belongs to nothing shown now
            if (outcome == ScreenDecoder::Outcome::failed) {
                m_failed = true;
            } else if (outcome == ScreenDecoder::Outcome::picture) {
                // Under the lock, so a reset that returned has surely kept it off the layer.
                m_layer->present(image, unit->arrival);
                if (m_callbacks.presented)
                    post([presented = m_callbacks.presented, stream = m_stream] { presented(stream); });
            }
        }
    }
}
