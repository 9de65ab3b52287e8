#include "Kelvor/input/EventClock.h"

#include <algorithm>

void EventClock::restart()
{
    m_offset.reset();
    m_last.reset();
}

double EventClock::map(std::uint64_t stampMs, double arrival)
{
    double t = arrival;
    if (stampMs != 0) {
        const double stamp = double(stampMs) / 1000.0;
        m_offset = std::min(m_offset.value_or(arrival - stamp), arrival - stamp);
        t = stamp + *m_offset;   // never after arrival: the offset is at most this event's own
    }
    if (m_last)
        t = std::max(t, *m_last);
    m_last = t;
    return t;
}
