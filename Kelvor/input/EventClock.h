#pragma once

#include <cstdint>
#include <optional>

// Puts the millisecond timestamps of input events on the media clock. Platforms stamp events on
// clocks of their own (the compositor's, the kernel's, a test's counter), so the offset is learnt
// per gesture: each event can only have been stamped before it arrived, so the smallest
// arrival-minus-stamp seen so far is the best estimate. Times never run backwards within a
// gesture and never lie ahead of the media clock.
class EventClock {
public:
    // Starts a new gesture: forget the offset learnt so far (the next event may come from
    // another device with another time base).
    void restart();

    // The media-clock time of an event stamped `stampMs` (0: the event carries no stamp, and
    // arrives now) that arrives at `arrival` on the media clock.
    double map(std::uint64_t stampMs, double arrival);

private:
    std::optional<double> m_offset;
    std::optional<double> m_last;
};
