/*
 * Serves seconds from the system's monotonic clock, or from one shared atomic value while a manual
 * clock is installed.
 */
#include "platform/MediaClock.h"

#include <atomic>
#include <ctime>

namespace MediaClock {
namespace {
std::atomic<Manual *> manualClock{nullptr};
std::atomic<double> manualValue{0};
} // namespace

double now()
{
    if (manualClock.load(std::memory_order_acquire))
        return manualValue.load(std::memory_order_acquire);
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

Manual::Manual(double start) : m_value(start)
{
    // Stored before the clock is installed, so a thread that sees the clock also sees its start.
    manualValue.store(start, std::memory_order_release);
    manualClock.store(this, std::memory_order_release);
}

Manual::~Manual()
{
    Manual *self = this;
    // If a later clock has taken over, the exchange fails and that one stays.
    manualClock.compare_exchange_strong(self, nullptr);
}

void Manual::set(double seconds)
{
    m_value = seconds;
    manualValue.store(seconds, std::memory_order_release);
}

void Manual::advance(double seconds)
{
    set(m_value + seconds);
}

double Manual::value() const
{
    return m_value;
}

} // namespace MediaClock
