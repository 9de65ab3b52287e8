#pragma once

// The touchable screen's gestures: touches on the shown picture in, desktop-host messages out.
// One finger presses, drags and taps at the touched spot of the computer's screen; two fingers
// scroll, tap for a right click, or zoom and pan the picture on the phone only. It knows nothing of
// the view that feeds it: the screen view delivers touches, the view's size and the stream's size,
// runs the hold timer and lays the picture out where videoFrame() says.

#include "Kelvor/core/RemoteMessage.h"
#include "Kelvor/input/Touch.h"
#include "platform/HapticRequest.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class ScreenGestures : public TouchEngine {
public:
    enum class TwoMode { undecided, scroll, zoom, pan };

    // The phases of touchAt.
    static constexpr std::int64_t pressBegan = 0;
    static constexpr std::int64_t pressMoved = 1;
    static constexpr std::int64_t pressEnded = 2;
    static constexpr std::int64_t twoFingers = 3;   // a scroll starts, or a two-finger tap

    static constexpr double holdDelay = 0.15;
    static constexpr double pressTravel = 6;        // a pending finger that moves further presses at once
    static constexpr double margin = 0.02;          // touches this far outside the picture still count
    static constexpr double minZoom = 1;
    static constexpr double maxZoom = 5;
    static constexpr double zoomSpread = 20;
    static constexpr double zoomOverMove = 1.2;
    static constexpr double decideMove = 8;
    static constexpr double panZoom = 1.01;         // above this zoom two fingers pan instead of scrolling
    static constexpr double scrollGain = 1.8;
    static constexpr double scrollWindow = 0.1;
    static constexpr double inertiaMaxRest = 0.06;
    static constexpr double inertiaSpanFloor = 1.0 / 60;
    static constexpr double tapTravel = 10;
    static constexpr double tapDuration = 0.35;
    static constexpr double tapIntensity = 0.6;
    // A wheel has no lift: its scroll ends once no step has come for this long.
    static constexpr double wheelQuietTime = 0.15;

    // Outputs. Every one may be left empty.
    std::function<void(const RemoteMessage &)> send;
    std::function<void(const HapticRequest &)> haptic;
    std::function<void(HapticRequest::ImpactStyle)> prepareHaptic;
    // The hold timer was armed (its deadline, on the media clock) or dropped (none). The owner runs a
    // one-shot timer toward the deadline and calls fireHoldTimer() when it expires.
    std::function<void(std::optional<double> deadline)> holdTimerChanged;
    // The same for the wheel's quiet time; the owner calls fireWheelTimer() when it expires.
    std::function<void(std::optional<double> deadline)> wheelTimerChanged;
    // Zoom or pan changed: the owner lays the picture out again (layout(), then videoFrame()).
    std::function<void()> layoutRequested;

    // Settings, set by the owner whenever they change.
    bool haptics = true;
    double scrollSpeed = 1.0;
    bool naturalScroll = true;

    // Where the picture goes in a view, before zoom and pan: the stream's size fitted and centred,
    // or the whole view while either size is unknown.
    static QRectF fittedRect(QSizeF view, QSizeF video);

    void setViewSize(QSizeF size) { m_viewSize = size; }
    void setVideoSize(QSizeF size) { m_videoSize = size; }
    QSizeF videoSize() const { return m_videoSize; }
    double zoom() const { return m_zoom; }
    QPointF offset() const { return m_offset; }

    // The picture's frame in the view: the fitted rect magnified about the view's origin, then moved.
    QRectF videoFrame() const;
    // The layout pass: keeps the zoom within its range and the magnified picture over the whole view.
    void layout();
    // The point as a position on the picture, (0, 0) its top left and (1, 1) its bottom right; none
    // more than the margin outside it.
    std::optional<QPointF> normalise(QPointF point) const;

    // Entry points: the touches that changed, and the event's time when there is an event (without
    // one, the media clock gives the time).
    void touchesBegan(std::span<const Touch> touches, std::optional<double> eventTime = std::nullopt) override;
    void touchesMoved(std::span<const Touch> touches, std::optional<double> eventTime = std::nullopt) override;
    void touchesEnded(std::span<const Touch> touches, std::optional<double> eventTime = std::nullopt) override;
    void touchesCancelled(std::span<const Touch> touches, std::optional<double> eventTime = std::nullopt) override;

    // A mouse wheel or a touchpad's scroll over the picture, standing in for two fingers that
    // scroll: movement is how far such fingers would have moved (the owner turns wheel notches into
    // points), position where the pointer is, which the host's pointer goes to as the scroll begins.
    void wheelScrolled(Qt::ScrollPhase phase, QPointF movement, QPointF position,
                       std::optional<double> eventTime = std::nullopt);
    // The wheel's quiet time is over: the scroll ends. Nothing happens when none is under way.
    void fireWheelTimer();
    // Ends a wheel scroll under way, if any.
    void endWheelScroll(std::optional<double> eventTime = std::nullopt);
    bool isWheelScrolling() const { return m_wheelScrolling; }

    // The hold timer's expiry; nothing happens when none is pending.
    void fireHoldTimer() override;
    // For owners that poll instead of running a timer.
    void poll(double now);

    std::optional<TwoMode> twoMode() const { return m_twoMode; }
    bool isPressed() const { return m_pressed; }
    std::optional<double> holdDeadline() const { return m_holdDeadline; }
    int fingersDown() const { return int(m_points.size()); }

private:
    struct Pending { QPointF point; double time = 0; };
    struct TwoFingerStart { QPointF centroid; double distance = 0; double time = 0; };
    struct ScrollSample { double time = 0; QPointF delta; };

    void endTouches(std::span<const Touch> touches, std::optional<double> eventTime, bool cancelled);
    void holdStep();
    void twoFingerStep(double now);
    void endTwoFingers(bool cancelled, double now);
    QPointF scrollVelocity(double now) const;
    void beginScroll(QPointF at);
    void scrollBy(QPointF movement, double now);
    void endScroll(double now);
    void setWheelDeadline(std::optional<double> deadline);
    void armHoldTimer(double deadline);
    void cancelHoldTimer();
    void touchAt(QPointF point, std::int64_t phase);
    void post(const RemoteMessage &message);
    void play(std::optional<double> intensity);
    void requestLayout();

    QPointF *pointOf(std::int64_t id);
    QPointF centroid() const;
    double distance() const;

    QSizeF m_viewSize;
    QSizeF m_videoSize{16, 10};
    double m_zoom = 1;
    QPointF m_offset;

    std::vector<std::pair<std::int64_t, QPointF>> m_points;   // in landing order
    int m_maxFingers = 0;
    std::optional<Pending> m_pending;
    bool m_pressed = false;
    std::optional<double> m_holdDeadline;
    std::optional<TwoMode> m_twoMode;
    TwoFingerStart m_start;
    QPointF m_lastCentroid;
    double m_lastDistance = 0;
    double m_travel = 0;
    std::vector<ScrollSample> m_scrollSamples;
    bool m_wheelScrolling = false;
    std::optional<double> m_wheelDeadline;
};
