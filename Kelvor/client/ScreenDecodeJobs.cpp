/*
 * Jobs enter at the back through push, which stamps them with the current epoch and counts their
 * bytes, and leave at the front through take, which subtracts the same bytes. A reset or flush
 * raises the epoch before it queues its own job, so work already taken shows by its older epoch
 * that it is outdated.
 */
#include "Kelvor/client/ScreenDecodeJobs.h"

#include <algorithm>

namespace {

qsizetype bytesOf(const ScreenDecodeJobs::Job &job)
{
    if (const auto *format = std::get_if<ScreenDecodeJobs::Format>(&job))
        return format->description.size();
    if (const auto *unit = std::get_if<ScreenDecodeJobs::Unit>(&job))
        return unit->data.size();
    return 0;
}

bool isStreamWork(const ScreenDecodeJobs::Queued &queued)
{
    return std::holds_alternative<ScreenDecodeJobs::Format>(queued.job)
           || std::holds_alternative<ScreenDecodeJobs::Unit>(queued.job);
}

} // namespace

void ScreenDecodeJobs::reset()
{
    ++m_epoch;
    dropStreamWork();
    push(Reset{});
}

void ScreenDecodeJobs::flush()
{
    ++m_epoch;
    // Goes back in behind the Flush under the new epoch; with its old one the decoding thread
    // would skip it as stale.
    const std::optional<QByteArray> newest = dropStreamWork();
    push(Flush{});
    if (newest)
        push(Format{*newest});
}

void ScreenDecodeJobs::format(const QByteArray &description)
{
    // A format waiting at the end has no unit after it that needs it: the newer one takes its place.
    if (!m_jobs.empty() && m_jobs.back().epoch == m_epoch) {
        if (auto *waiting = std::get_if<Format>(&m_jobs.back().job)) {
            // Only the difference counts: 50 bytes replacing 40 raise the backlog by 10.
            m_backlog += description.size() - waiting->description.size();
            waiting->description = description;
            return;
        }
    }
    push(Format{description});
}

void ScreenDecodeJobs::unit(const QByteArray &data, double arrival)
{
    push(Unit{data, arrival});
}

void ScreenDecodeJobs::done(std::function<void()> work)
{
    push(Done{std::move(work)});
}

std::optional<ScreenDecodeJobs::Queued> ScreenDecodeJobs::take()
{
    if (m_jobs.empty())
        return std::nullopt;
    Queued next = std::move(m_jobs.front());
    m_jobs.pop_front();
    m_backlog -= bytesOf(next.job);
    return next;
}

void ScreenDecodeJobs::push(Job job)
{
    m_backlog += bytesOf(job);
    m_jobs.push_back({std::move(job), m_epoch});
}

std::optional<QByteArray> ScreenDecodeJobs::dropStreamWork()
{
    std::optional<QByteArray> newest;
    for (const Queued &queued : m_jobs)
        if (const auto *format = std::get_if<Format>(&queued.job))
            newest = format->description;
    // Done jobs stay, so their callbacks still run after a reset or flush.
    std::erase_if(m_jobs, isStreamWork);
    // Exact, as the jobs that remain count 0 bytes each.
    m_backlog = 0;
    return newest;
}
