#pragma once

// Haptic feedback. Desktop Linux and the Linux phone shells offer no vibration API that an app can
// rely on, so requests are recorded rather than played; tests and diagnostics read the record.

#include "platform/HapticRequest.h"

#include <cstddef>
#include <deque>
#include <vector>

class Haptics {
public:
    // The record keeps the newest requests only, so a long session cannot grow it without end.
    static constexpr std::size_t keep = 256;

    // The process's one instance (main thread).
    static Haptics &shared();

    // Warms a generator up for a coming impact (a no-op without a motor, but recorded).
    void prepare(HapticRequest::ImpactStyle style);
    void play(const HapticRequest &request);

    std::vector<HapticRequest> played() const { return {m_played.begin(), m_played.end()}; }
    std::vector<HapticRequest::ImpactStyle> prepared() const { return {m_prepared.begin(), m_prepared.end()}; }
    std::size_t playedCount() const { return m_playedCount; }   // all requests, also those no longer kept
    void clear();

private:
    std::deque<HapticRequest> m_played;
    std::deque<HapticRequest::ImpactStyle> m_prepared;
    std::size_t m_playedCount = 0;
};
