#pragma once

// The decoding thread's waiting work, in order, kept within bounds whatever the host sends: a
// format that no access unit follows yet is replaced by a newer one (no unit needs it), a reset
// drops every format and access unit still waiting, and a flush every one but the newest format,
// which the units to come need. Formats and access units both count toward the backlog. Not
// thread-safe: its owner holds the lock.

#include <QByteArray>

#include <deque>
#include <functional>
#include <optional>
#include <variant>

class ScreenDecodeJobs {
public:
    struct Reset {};
    struct Format { QByteArray description; };
    struct Unit { QByteArray data; double arrival = 0; };
    struct Flush {};
    struct Done { std::function<void()> work; };
    using Job = std::variant<Reset, Format, Unit, Flush, Done>;
    struct Queued {
        Job job;
        quint64 epoch = 0;   // work of an older epoch than the current one belongs to nothing shown now
    };

    void reset();
    void flush();
    void format(const QByteArray &description);
    void unit(const QByteArray &data, double arrival);
    void done(std::function<void()> work);

    // The next job, off the queue and the backlog.
    std::optional<Queued> take();

    bool isEmpty() const { return m_jobs.empty(); }
    std::size_t size() const { return m_jobs.size(); }
    const std::deque<Queued> &jobs() const { return m_jobs; }
    // Bytes of formats and access units waiting.
    qsizetype backlog() const { return m_backlog; }
    // Counts resets and flushes.
    quint64 epoch() const { return m_epoch; }

private:
    void push(Job job);
    // Drops every waiting format and access unit; gives the newest format it dropped.
    std::optional<QByteArray> dropStreamWork();

    std::deque<Queued> m_jobs;
    qsizetype m_backlog = 0;
    quint64 m_epoch = 0;
};
