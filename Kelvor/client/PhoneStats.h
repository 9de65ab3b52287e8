#pragma once

// Pointer statistics of one second, shared by the connection object (which records the moves it
// hands to a link and summarises once a tick) and the trackpad surface (which counts its touch events).
// Main thread only.

#include <QString>

#include <optional>
#include <vector>

class PhoneStats {
public:
    PhoneStats() = default;
    PhoneStats(const PhoneStats &) = delete;
    PhoneStats &operator=(const PhoneStats &) = delete;

    std::vector<double> times;   // the t of every move handed to a link since the last summary (finite)
    int events = 0;              // touch-moved events the trackpad surface received
    int coalesced = 0;           // the touch samples those events carried

    // The gaps between moves (median, 95th percentile, largest) and the samples per event, or none
    // with fewer than two moves. Either way the counters start again from empty.
    std::optional<QString> summary();

private:
    void clear();
};
