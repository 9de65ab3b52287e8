#pragma once

// The trackpad's settings as the main screen hands them over (the stored settings of the same names).
struct TrackpadOptions {
    double pointerSpeed = 1.0;
    double scrollSpeed = 1.0;
    bool naturalScroll = true;   // passed along for the screen view; the trackpad does not read it
    bool haptics = true;
    bool showTouches = true;

    friend bool operator==(const TrackpadOptions &, const TrackpadOptions &) = default;
};
