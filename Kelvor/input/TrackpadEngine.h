#pragma once

// The trackpad's gesture engine: raw touches in, desktop-host messages out. It knows nothing of
// the view that feeds it; the trackpad surface delivers touches and drives the hold timer, and
// turns the feedback events into glows and ripples.

#include "Kelvor/core/RemoteMessage.h"
#include "Kelvor/input/Touch.h"
#include "Kelvor/input/TrackpadOptions.h"
#include "platform/HapticRequest.h"

#include <QPointF>
#include <QtCore/qnamespace.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

// What the surface shows under the fingers.
namespace TrackpadFeedback {
struct AddGlow { std::int64_t touch = 0; QPointF point; };
struct MoveGlow { std::int64_t touch = 0; QPointF point; };
struct FadeGlow { std::int64_t touch = 0; };
struct DragLook {};                          // every current glow takes the drag look
struct Ripple { QPointF point; };
} // namespace TrackpadFeedback
using TrackpadFeedbackEvent = std::variant<TrackpadFeedback::AddGlow, TrackpadFeedback::MoveGlow,
                                           TrackpadFeedback::FadeGlow, TrackpadFeedback::DragLook,
                                           TrackpadFeedback::Ripple>;

class TrackpadEngine : public TouchEngine {
public:
    // The gesture state. multiUndecided, swipe and spread carry the finger count fixed on entry.
    enum class ModeKind { idle, pointer, drag, twoUndecided, scroll, pinch, multiUndecided, swipe, spread, done };
    struct Mode {
        ModeKind kind = ModeKind::idle;
        int fingers = 0;
        friend bool operator==(const Mode &, const Mode &) = default;
    };

    static constexpr double holdDelay = 0.35;
    static constexpr double dragTravelLimit = 7;
    static constexpr double tapDuration = 0.28;
    static constexpr double tapTravel = 10;
    static constexpr double pinchStart = 24;
    static constexpr double pinchOverMove = 1.3;
    static constexpr double scrollStart = 5;
    static constexpr double spreadStart = 22;
    static constexpr double swipeStart = 10;
    static constexpr double accelSpeed = 520;
    static constexpr double accelExponent = 1.2;
    static constexpr double accelOffset = 0.55;
    static constexpr double accelCap = 4.6;
    static constexpr double sampleDtFloor = 1.0 / 480;
    static constexpr double firstGapFloor = 1.0 / 240;
    static constexpr double scrollGain = 1.8;
    static constexpr double inertiaWindow = 0.1;
    static constexpr double inertiaMaxRest = 0.06;
    static constexpr double inertiaSpanFloor = 1.0 / 60;
    static constexpr double clickIntensity = 0.75;
    static constexpr double swipeIntensity = 0.5;
    // A wheel has no lift: its scroll ends once no notch has come for this long.
    static constexpr double wheelQuietTime = 0.15;

    // Outputs. Every one may be left empty.
    std::function<void(const RemoteMessage &)> send;
    std::function<void()> onFirstTouch;                   // once per gesture, when its first finger lands
    std::function<void(int samples)> stats;               // one pointer move event with this many samples
    std::function<void(const HapticRequest &)> haptic;    // play this now
    std::function<void(HapticRequest::ImpactStyle)> prepareHaptic;   // warm this generator up for a coming impact
    std::function<void(const TrackpadFeedbackEvent &)> feedback;
    std::function<void(bool on)> fastTouches;             // keep frames and touch delivery at 80-120 Hz while on
    // The hold timer was armed (its deadline, on the media clock) or dropped (none). The owner runs
    // a one-shot timer toward the deadline and calls fireHoldTimer() when it expires.
    std::function<void(std::optional<double> deadline)> holdTimerChanged;
    // The same for the wheel's quiet time; the owner calls fireWheelTimer() when it expires.
    std::function<void(std::optional<double> deadline)> wheelTimerChanged;

    // Settings, set by the owner whenever they change.
    TrackpadOptions options;

    // Entry points: the touches that changed, and the event's time when there is an event
    // (without one, the media clock gives the time and each touch is its own only sample).
    void touchesBegan(std::span<const Touch> touches, std::optional<double> eventTime = std::nullopt) override;
    void touchesMoved(std::span<const Touch> touches, std::optional<double> eventTime = std::nullopt) override;
    void touchesEnded(std::span<const Touch> touches, std::optional<double> eventTime = std::nullopt) override;
    void touchesCancelled(std::span<const Touch> touches, std::optional<double> eventTime = std::nullopt) override;

    // A mouse wheel or a touchpad's scroll, standing in for two fingers that scroll while none is
    // down. The delta is the content's movement in points as the user's desktop asks for it
    // (positive y: the content moves down), which is the fingers' own movement under natural
    // scrolling. The first delta begins the scroll; a phase of ScrollEnd, the quiet time after the
    // last delta, or a finger landing ends it. The platform's own glide (ScrollMomentum) is
    // dropped: the host glides with the velocity the end carries.
    void wheelScrolled(Qt::ScrollPhase phase, QPointF delta, std::optional<double> eventTime = std::nullopt);
    // Ends a wheel scroll under way, if any.
    void endWheelScroll();

    // The hold timer's expiry. Nothing happens when no hold timer is pending.
    void fireHoldTimer() override;
    // The wheel's quiet time is over. Nothing happens when no wheel scroll is under way.
    void fireWheelTimer();
    // For owners that poll instead of running timers: fires the hold timer and the wheel's quiet
    // time once their deadlines have passed.
    void poll(double now);

    Mode mode() const { return m_mode; }
    std::optional<double> holdDeadline() const { return m_holdDeadline; }
    bool isWheelScrolling() const { return m_wheelScrolling; }
    bool isFastTouches() const { return m_fastTouches; }
    int fingersDown() const { return int(m_points.size()); }

private:
    using Point = std::pair<std::int64_t, QPointF>;
    struct ScrollSample { double time; QPointF delta; };

    double timeOf(std::optional<double> eventTime) const;
    QPointF *pointOf(std::int64_t id);
    void endTouches(std::span<const Touch> touches, std::optional<double> eventTime, bool cancelled);

    void startHoldTimer(double now);
    void cancelHoldTimer();
    void holdFired();
    void setFastTouches(bool on);
    void setWheelDeadline(std::optional<double> deadline);

    void pointerMotion(const Touch &touch, QPointF previousPoint, QPointF d, double now, double gap, bool hasEvent);
    void twoFingerMove(double now);
    void multiFingerMove();
    void sendScroll(QPointF delta, double time);
    void endScroll();
    void endPinch();
    void tapTest(bool cancelled, double now, QPointF liftPoint);
    void resetBases();

    void sendPinch(int fingers, double scale, GesturePhase phase);
    void sendSwipe(int fingers, QPointF translation, GesturePhase phase);
    void play(HapticRequest::ImpactStyle style, std::optional<double> intensity = std::nullopt);
    void show(const TrackpadFeedbackEvent &event);
    void post(const RemoteMessage &message);

    QPointF centroid() const;
    double currentSpread() const;
    double twoFingerDistance() const;

    Mode m_mode;
    std::vector<Point> m_points;          // in landing order
    std::vector<std::int64_t> m_glows;
    int m_maxFingers = 0;
    double m_gestureStart = 0;
    double m_lastMoveTime = 0;
    double m_travel = 0;
    std::optional<double> m_holdDeadline;
    QPointF m_baseCentroid;
    QPointF m_lastCentroid;
    double m_baseDistance = 0;
    double m_baseSpread = 0;
    std::vector<ScrollSample> m_scrollSamples;
    std::optional<std::pair<QPointF, double>> m_pointerSample;
    bool m_fastTouches = false;
    bool m_wheelScrolling = false;
    std::optional<double> m_wheelDeadline;
    // The last measure sent in this gesture, for an end whose remaining fingers cannot give one.
    double m_lastScale = 1;
    QPointF m_lastTranslation;
};
