#pragma once

// Turns the trackpad's and keyboard's desktop-host messages into commands for a TV. A TV with a
// pointer gets pointer commands; one without gets arrow keys for finger travel and scrolling,
// spent from accumulators in fixed steps. The owner resets a translator by replacing it.

#include "Kelvor/core/RemoteMessage.h"
#include "Kelvor/core/TVModel.h"

#include <optional>
#include <vector>

// The TV key a special key stands for, none for the keys a TV has no use for.
std::optional<TVKey> tvKeyForSpecialKey(SpecialKey key);

struct TVTranslator {
    struct Pair {
        double x = 0, y = 0;
        friend bool operator==(const Pair &, const Pair &) = default;
    };

    // Finger travel per arrow key, and scroll per arrow key.
    static constexpr double travelStep = 70;
    static constexpr double scrollStep = 90;
    // No real gesture accumulates this much before its keys are spent; beyond it the accumulators
    // are clamped, so one absurd delta costs at most a hundred keys per axis.
    static constexpr double travelBound = 100 * travelStep;
    static constexpr double scrollBound = 100 * scrollStep;

    bool hasPointer = false;
    Pair travel;   // finger travel since the last touch-down not yet spent on keys
    Pair scroll;   // scrolling since the last scroll start not yet spent on keys

    // The commands for one message, in sending order; may change travel and scroll.
    std::vector<TVCommand> translate(const RemoteMessage &message);
    // The arrow keys finger travel of (dx, dy) adds up to, without a pointer.
    std::vector<TVCommand> arrows(double dx, double dy);

private:
    std::vector<TVCommand> scrollArrows(double dx, double dy);
};
