#pragma once

// What a test or a benchmark watches on the main thread while a peer misbehaves: the longest time
// the event loop went without a turn (a 1 ms timer records the largest gap between its ticks), the
// most processor time the main thread spent within one such gap, and how far the process's resident
// memory rose above where it was when the watch began. On a loaded machine a gap also holds the time
// the thread waited for a processor; the processor time within it is the work that held the loop.

#include <QFile>
#include <QTimer>

#include <algorithm>
#include <chrono>

#include <time.h>

namespace peers {

class MainLoopWatch {
public:
    // A sanitizer build keeps shadow memory and freed blocks aside and runs several times slower:
    // its footprint and its stalls say nothing about the code's.
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool measures = false;
#else
    static constexpr bool measures = true;
#endif

    MainLoopWatch()
        : m_startRss(residentBytes())
        , m_peakRss(m_startRss)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
        m_last = Clock::now();
        m_lastBusy = threadTime();
        m_timer.start();
    }

    // The largest gap between turns so far, in milliseconds, the one still open included.
    double worstStallMs()
    {
        tick();
        return std::chrono::duration<double, std::milli>(m_worst).count();
    }
    // The most processor time the main thread spent between two turns, in milliseconds.
    double worstBusyMs()
    {
        tick();
        return std::chrono::duration<double, std::milli>(m_worstBusy).count();
    }
    // The highest resident memory seen above the start, in bytes.
    qint64 rssGrowth()
    {
        tick();
        return m_peakRss - m_startRss;
    }

    // VmRSS of /proc/self/status, in bytes; 0 when it cannot be read.
    static qint64 residentBytes()
    {
        QFile status(u"/proc/self/status"_qs);
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
        return 0;
    }

private:
    using Clock = std::chrono::steady_clock;

    static std::chrono::nanoseconds threadTime()
    {
        timespec spent{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
        return std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec);
    }

    void tick()
    {
        const auto now = Clock::now();
        m_worst = std::max(m_worst, now - m_last);
        m_last = now;
        const auto busy = threadTime();
        m_worstBusy = std::max(m_worstBusy, busy - m_lastBusy);
        m_lastBusy = busy;
        m_peakRss = std::max(m_peakRss, residentBytes());
    }

    QTimer m_timer;
    Clock::time_point m_last;
    Clock::duration m_worst{};
    std::chrono::nanoseconds m_lastBusy{};
    std::chrono::nanoseconds m_worstBusy{};
    qint64 m_startRss;
    qint64 m_peakRss;
};

} // namespace peers
