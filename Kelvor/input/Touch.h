#pragma once

// Fingers as the touch surfaces hand them to their gesture engines.

#include <QPointF>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// One sample of a finger's path: where it was, where the sample before it was, and when.
struct TouchSample {
    QPointF location;
    QPointF previousLocation;
    double timestamp = 0;
};

// One finger in one touch event. Locations are in the view's points (y grows downwards);
// times are seconds on the media clock's time base.
struct Touch {
    std::int64_t id = 0;                        // stable from the finger's landing to its lift
    QPointF location;
    double timestamp = 0;
    std::optional<QPointF> previousLocation;    // none: the engine's last known point of this finger
    std::vector<TouchSample> coalesced;         // every sample since the last event, oldest first; empty: the touch itself
};

// What a touch surface feeds: the fingers that changed with the event's time (without one, the
// media clock gives the time), and the expiry of the hold timer it runs for the engine.
class TouchEngine {
public:
    virtual ~TouchEngine() = default;
    virtual void touchesBegan(std::span<const Touch> touches, std::optional<double> eventTime = std::nullopt) = 0;
    virtual void touchesMoved(std::span<const Touch> touches, std::optional<double> eventTime = std::nullopt) = 0;
    virtual void touchesEnded(std::span<const Touch> touches, std::optional<double> eventTime = std::nullopt) = 0;
    virtual void touchesCancelled(std::span<const Touch> touches, std::optional<double> eventTime = std::nullopt) = 0;
    // Nothing happens when no hold timer is pending.
    virtual void fireHoldTimer() = 0;
};
