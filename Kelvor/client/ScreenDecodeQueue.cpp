#include "Kelvor/client/ScreenDecodeQueue.h"

#include "Kelvor/client/ScreenDecoder.h"
#include "Kelvor/client/ScreenLayer.h"

#include <QMetaObject>
#include <QObject>

struct ScreenDecodeQueue::Worker {
    ScreenDecoder decoder;
    std::optional<QByteArray> opened;   // the configuration the decoder runs with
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
    m_stream = stream;
    m_failed = false;
    m_oversized.reset();
    m_jobs.reset();
    dropped();
    m_wake.notify_one();
}

void ScreenDecodeQueue::setFormat(const QByteArray &description)
{
    std::lock_guard lock(m_mutex);
    m_jobs.format(description);
    m_wake.notify_one();
}

void ScreenDecodeQueue::decode(const QByteArray &accessUnit, double arrival)
{
    std::lock_guard lock(m_mutex);
    m_jobs.unit(accessUnit, arrival);
    m_wake.notify_one();
}

void ScreenDecodeQueue::flush()
{
    std::lock_guard lock(m_mutex);
    // A picture too big for the decoder stays too big: only a new stream forgets it.
    if (!m_oversized)
        m_failed = false;
    m_jobs.flush();
    dropped();
    m_wake.notify_one();
}

void ScreenDecodeQueue::whenDone(std::function<void()> work)
{
    std::lock_guard lock(m_mutex);
    m_jobs.done(std::move(work));
    m_wake.notify_one();
}

bool ScreenDecodeQueue::failed() const
{
    std::lock_guard lock(m_mutex);
    return m_failed;
}

std::optional<QSize> ScreenDecodeQueue::oversized() const
{
    std::lock_guard lock(m_mutex);
    return m_oversized;
}

qsizetype ScreenDecodeQueue::backlog() const
{
    std::lock_guard lock(m_mutex);
    return m_jobs.backlog();
}

std::size_t ScreenDecodeQueue::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_jobs.size();
}

bool ScreenDecodeQueue::isBehind()
{
    std::lock_guard lock(m_mutex);
    if (m_jobs.backlog() >= m_backlogLimit)
        m_full = true;
    return m_full;
}

// Called with the mutex held, whenever the backlog shrank.
void ScreenDecodeQueue::dropped()
{
    if (m_full && m_jobs.backlog() < m_backlogLimit / 2) {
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
    using Jobs = ScreenDecodeJobs;
    ScreenDecoder &decoder = m_worker->decoder;
    std::optional<QByteArray> &opened = m_worker->opened;
    for (;;) {
        Jobs::Queued next;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.isEmpty(); });
            if (m_stopping)
                return;
            next = std::move(*m_jobs.take());
            dropped();
            const bool stale = next.epoch != m_jobs.epoch();
            // A failed decoder takes nothing more until it is flushed; nothing queued before a reset
            // or a flush is decoded or opened after it.
            if (std::holds_alternative<Jobs::Unit>(next.job) && (m_failed || stale))
                continue;
            if (std::holds_alternative<Jobs::Format>(next.job) && stale)
                continue;
        }

        if (std::holds_alternative<Jobs::Reset>(next.job)) {
            decoder.close();
            opened.reset();
        } else if (const auto *format = std::get_if<Jobs::Format>(&next.job)) {
            // The same parameter sets again need no new decoder (and must not lose its pictures).
            if (opened == format->description && decoder.isOpen())
                continue;
            // Changed ones go to the running decoder, whose pictures the next frames may refer to.
            if (decoder.isOpen() && decoder.change(format->description)) {
                opened = format->description;
                continue;
            }
            opened = format->description;
            if (!decoder.open(format->description)) {
                opened.reset();
                std::lock_guard lock(m_mutex);
                if (next.epoch == m_jobs.epoch())
                    m_failed = true;
            }
        } else if (std::holds_alternative<Jobs::Flush>(next.job)) {
            decoder.flush();
        } else if (auto *done = std::get_if<Jobs::Done>(&next.job)) {
            post(std::move(done->work));
        } else if (const auto *unit = std::get_if<Jobs::Unit>(&next.job)) {
            QImage image;
            const ScreenDecoder::Outcome outcome = decoder.decode(unit->data, image);
            std::lock_guard lock(m_mutex);
            if (next.epoch != m_jobs.epoch())
                continue;   // reset or flushed meanwhile: this picture belongs to nothing shown now
            if (outcome == ScreenDecoder::Outcome::failed) {
                m_failed = true;
            } else if (outcome == ScreenDecoder::Outcome::oversized) {
                m_failed = true;
                m_oversized = decoder.oversizedPicture();
                if (m_callbacks.oversized)
                    post([oversized = m_callbacks.oversized, stream = m_stream, size = *m_oversized] {
                        oversized(stream, size);
                    });
            } else if (outcome == ScreenDecoder::Outcome::picture) {
                // Under the lock, so a reset that returned has surely kept it off the layer.
                m_layer->present(image, unit->arrival);
                if (m_callbacks.presented)
                    post([presented = m_callbacks.presented, stream = m_stream] { presented(stream); });
            }
        }
    }
}
