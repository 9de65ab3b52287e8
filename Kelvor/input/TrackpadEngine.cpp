/*
 * Turns the landing, moving and lifting of fingers into clicks, taps, pointer moves, drags,
 * scrolls, pinches and swipes, with a mode chosen by finger count and distance travelled.
 * touchesBegan starts the gesture afresh when the first finger lands, touchesMoved stores the new
 * positions before the handler for the current mode measures them, and endTouches closes what had
 * begun. Two-finger and multi-finger measures are taken against bases that resetBases renews
 * whenever a finger lands or lifts while others stay down. The wheel shares the scroll samples
 * with the fingers, so it is ignored while a finger is down. Event times must be on the media
 * clock, because endScroll compares them with it.
 */
#include "Kelvor/input/TrackpadEngine.h"

#include "Kelvor/core/Assign.h"
#include "platform/MediaClock.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

double length(QPointF p)
{
    return std::hypot(p.x(), p.y());
}

} // namespace

double TrackpadEngine::timeOf(std::optional<double> eventTime) const
{
    return eventTime ? *eventTime : MediaClock::now();
}

// The pointer reaches into m_points, so it is good only until a finger is added or erased. Null
// means that the finger is not down, which callers use as their test for it.
QPointF *TrackpadEngine::pointOf(std::int64_t id)
{
    for (auto &[touch, point] : m_points)
        if (touch == id)
            return &point;
    return nullptr;
}

void TrackpadEngine::post(const RemoteMessage &message)
{
    if (send)
        send(message);
}

void TrackpadEngine::play(HapticRequest::ImpactStyle style, std::optional<double> intensity)
{
    if (haptic)
        haptic(HapticRequest::impact(style, intensity));
}

void TrackpadEngine::show(const TrackpadFeedbackEvent &event)
{
    if (feedback)
        feedback(event);
}

// Asking for the state already set does not reach the callback.
void TrackpadEngine::setFastTouches(bool on)
{
    if (!assign(m_fastTouches, on))
        return;
    if (fastTouches)
        fastTouches(on);
}

// ---- derived measures -------------------------------------------------------------------------

QPointF TrackpadEngine::centroid() const
{
    // With no finger down the mean below would divide by zero.
    if (m_points.empty())
        return {};
    QPointF sum;
    for (const auto &[id, point] : m_points)
        sum += point;
    return sum / double(m_points.size());
}

// The mean distance of the fingers from their centroid, so two fingers 100 points apart have a
// spread of 50, not 100.
double TrackpadEngine::currentSpread() const
{
    if (m_points.size() < 2)
        return 0;
    const QPointF c = centroid();
    double sum = 0;
    for (const auto &[id, point] : m_points)
        sum += length(point - c);
    return sum / double(m_points.size());
}

// With more than two fingers down this measures the first two that landed: the pair of a pinch
// that a third finger is about to end.
double TrackpadEngine::twoFingerDistance() const
{
    if (m_points.size() < 2)
        return 0;
    return length(m_points[1].second - m_points[0].second);
}

// The centroid jumps when the set of fingers changes: fingers at x 0 and 100 have it at 50, and
// once the second lifts it is at 0. Measuring afresh from here keeps that jump from counting as
// movement.
void TrackpadEngine::resetBases()
{
    m_baseCentroid = m_lastCentroid = centroid();
    m_baseDistance = twoFingerDistance();
    m_baseSpread = currentSpread();
}

// ---- hold timer -------------------------------------------------------------------------------

void TrackpadEngine::startHoldTimer(double now)
{
    if (options.haptics && prepareHaptic)
        prepareHaptic(HapticRequest::ImpactStyle::medium);
    // A finger landing at 10.0 is due to become a drag at 10.35.
    m_holdDeadline = now + holdDelay;
    if (holdTimerChanged)
        holdTimerChanged(m_holdDeadline);
}

void TrackpadEngine::cancelHoldTimer()
{
    // Several events may each drop the timer (travel, a second finger, the last lift), and the
    // owner hears only of the first.
    if (!m_holdDeadline)
        return;
    m_holdDeadline.reset();
    if (holdTimerChanged)
        holdTimerChanged(std::nullopt);
}

void TrackpadEngine::fireHoldTimer()
{
    if (!m_holdDeadline)
        return;
    // The deadline goes before the drag begins, so a second expiry finds nothing pending.
    cancelHoldTimer();
    holdFired();
}

void TrackpadEngine::poll(double now)
{
    if (m_holdDeadline && now >= *m_holdDeadline)
        fireHoldTimer();
    if (m_wheelDeadline && now >= *m_wheelDeadline)
        fireWheelTimer();
}

void TrackpadEngine::holdFired()
{
    // Checked again at expiry, since the timer proves only that time has passed. The drag needs a
    // single finger that has stayed under 7 points of travel.
    if (m_mode.kind != ModeKind::pointer || m_points.size() != 1 || m_travel >= dragTravelLimit)
        return;
    m_mode = {ModeKind::drag};
    // The button stays down until the last finger lifts, where endTouches releases it.
    post(Msg::Button{MouseButton::left, true});
    if (options.haptics)
        play(HapticRequest::ImpactStyle::medium);
    show(TrackpadFeedback::DragLook{});
}

// ---- begin ------------------------------------------------------------------------------------

void TrackpadEngine::touchesBegan(std::span<const Touch> touches, std::optional<double> eventTime)
{
    // A finger that is already down cannot land again; an event of only such fingers changes nothing.
    const bool anyNew = std::any_of(touches.begin(), touches.end(),
                                    [this](const Touch &t) { return !pointOf(t.id); });
    if (!anyNew)
        return;
    const double now = timeOf(eventTime);

    if (m_points.empty()) {
        endWheelScroll();   // a finger landing ends the wheel's scroll, as a lift would end the fingers'
        // A sample kept from the previous gesture would make the first move span the distance
        // between the two landings.
        m_pointerSample.reset();
        m_maxFingers = 0;
        m_travel = 0;
        m_gestureStart = now;
        // Lets the first move measure its gap from the landing.
        m_lastMoveTime = now;
        m_mode = {};
        m_lastScale = 1;
        m_lastTranslation = {};
        post(Msg::TouchDown{});
        setFastTouches(true);
        if (onFirstTouch)
            onFirstTouch();
        if (options.haptics && prepareHaptic)
            prepareHaptic(HapticRequest::ImpactStyle::rigid);
    }

    // The event may mix new fingers with ones already down, and may name one twice; each is added
    // once, in landing order, which twoFingerDistance relies on.
    for (const Touch &touch : touches) {
        if (pointOf(touch.id))
            continue;
        m_points.emplace_back(touch.id, touch.location);
        if (options.showTouches) {
            m_glows.push_back(touch.id);
            show(TrackpadFeedback::AddGlow{touch.id, touch.location});
        }
    }

    const int k = int(m_points.size());
    // Only grows during a gesture, so tapTest knows how many fingers took part even when they lift
    // one at a time.
    m_maxFingers = std::max(m_maxFingers, k);

    if (k == 1) {
        if (m_maxFingers == 1) {
            m_mode = {ModeKind::pointer};
            startHoldTimer(now);
        }
    } else if (k == 2) {
        cancelHoldTimer();
        // A second finger does not break a drag: the button stays down, and the pointer rests
        // until one finger is left.
        if (m_mode.kind != ModeKind::drag)
            m_mode = {ModeKind::twoUndecided};
    } else {
        cancelHoldTimer();
        // A decided swipe or spread, a drag and a finished gesture outlast a further finger. A
        // scroll or pinch is closed first, so that the host gets its end. A fourth finger landing
        // on three undecided ones raises the count to 4, while a running three-finger swipe keeps
        // its 3.
        switch (m_mode.kind) {
        case ModeKind::swipe:
        case ModeKind::spread:
        case ModeKind::drag:
        case ModeKind::done:
            break;
        default:
            if (m_mode.kind == ModeKind::scroll)
                endScroll();
            else if (m_mode.kind == ModeKind::pinch)
                endPinch();
            m_mode = {ModeKind::multiUndecided, k};
        }
    }
    // Has to come after endPinch above, which still divides by the distance the pinch started
    // from.
    resetBases();
}

// ---- move -------------------------------------------------------------------------------------

void TrackpadEngine::touchesMoved(std::span<const Touch> touches, std::optional<double> eventTime)
{
    const Touch *first = nullptr;
    for (const Touch &touch : touches) {
        if (pointOf(touch.id)) {
            first = &touch;
            break;
        }
    }
    if (!first)   // fingers this engine never saw land
        return;

    const double now = timeOf(eventTime);
    // The floor of 1/240 s keeps two events with the same time from giving a gap of zero.
    const double gap = std::max(now - m_lastMoveTime, firstGapFloor);
    m_lastMoveTime = now;

    QPointF d;
    QPointF firstPrevious;
    for (const Touch &touch : touches) {
        QPointF *point = pointOf(touch.id);
        if (!point)
            continue;
        // Taken before the stored point is overwritten, as the fallback for a touch that brings no
        // previous location.
        if (&touch == first)
            firstPrevious = *point;
        // Holds the step of the last known finger in the event. pointerMotion gets it only with
        // one finger down, so there it is that finger's own.
        d = touch.location - *point;
        *point = touch.location;
        // Only fingers that landed while touches were shown have a glow, whatever the option says
        // now.
        if (std::find(m_glows.begin(), m_glows.end(), touch.id) != m_glows.end())
            show(TrackpadFeedback::MoveGlow{touch.id, touch.location});
    }

    switch (m_mode.kind) {
    case ModeKind::multiUndecided:
    case ModeKind::swipe:
    case ModeKind::spread:
        multiFingerMove();
        break;
    case ModeKind::twoUndecided:
    case ModeKind::scroll:
    case ModeKind::pinch:
        // After one finger of a scroll lifts, the mode is undecided with a single finger, which
        // must move nothing.
        if (m_points.size() == 2)
            twoFingerMove(now);
        break;
    case ModeKind::pointer:
    case ModeKind::drag:
        if (m_points.size() == 1)
            pointerMotion(*first, firstPrevious, d, now, gap, eventTime.has_value());
        break;
    case ModeKind::idle:
    case ModeKind::done:
        break;
    }
}

void TrackpadEngine::pointerMotion(const Touch &touch, QPointF previousPoint, QPointF d, double now, double gap,
                                   bool hasEvent)
{
    // For one finger the travel is the length of the path: 4 points right and 4 back count as 8
    // and rule out a drag, although the finger is back where it landed.
    m_travel += length(d);
    if (m_travel > dragTravelLimit && m_mode.kind == ModeKind::pointer)
        cancelHoldTimer();

    // The span below may point at this local, so it has to outlive the loop over the samples.
    const TouchSample own{touch.location, touch.previousLocation.value_or(previousPoint), touch.timestamp};
    const std::span<const TouchSample> samples = hasEvent && !touch.coalesced.empty()
                                                     ? std::span<const TouchSample>(touch.coalesced)
                                                     : std::span<const TouchSample>(&own, 1);
    if (stats)
        stats(int(std::min<size_t>(samples.size(), INT_MAX)));

    QPointF p0;
    double t0;
    // Continuing from the last sample sent joins one event to the next without losing or repeating
    // movement. The first move of a gesture, or of a drag back to one finger, has no such sample
    // and starts from the touch's previous location.
    if (m_pointerSample) {
        p0 = m_pointerSample->first;
        t0 = m_pointerSample->second;
    } else {
        p0 = samples.front().previousLocation;
        t0 = now - gap;
    }

    for (const TouchSample &s : samples) {
        const QPointF p = s.location;
        const double ts = s.timestamp;
        // Samples with equal or reversed times count as 1/480 s apart, which keeps the speed
        // finite and positive or zero.
        const double dt = std::max(ts - t0, sampleDtFloor);
        const double speed = length(p - p0) / dt;
        // A step of 5.2 points in 0.01 s has a speed of 520, so the factor is 1 + 0.55 = 1.55, and
        // with a pointerSpeed of 1 the pointer moves 8.06. A very slow finger gets close to 0.55,
        // and from about 1670 points per second the cap of 4.6 holds.
        const double factor = std::min(std::pow(speed / accelSpeed, accelExponent) + accelOffset, accelCap);
        const double gain = options.pointerSpeed * factor;
        post(Msg::Move{(p.x() - p0.x()) * gain, (p.y() - p0.y()) * gain, ts});
        p0 = p;
        t0 = ts;
    }
    m_pointerSample = {p0, t0};
}

void TrackpadEngine::twoFingerMove(double now)
{
    const QPointF c = centroid();
    const double dist = twoFingerDistance();
    const QPointF prev = m_lastCentroid;
    // Renewed while undecided too, so a scroll begins with its latest step alone: at 4 and then 7
    // points from the base, the second event starts the scroll and sends 3.
    m_lastCentroid = c;

    const double m = length(c - m_baseCentroid);
    const double q = std::abs(dist - m_baseDistance);
    // The largest excursion counts, so fingers that return to their start still cannot tap after
    // moving 10 points.
    m_travel = std::max({m_travel, m, q});
    // Fingers that landed almost on one spot would otherwise divide by nearly zero.
    const double scale = dist / std::max(m_baseDistance, 1.0);

    switch (m_mode.kind) {
    case ModeKind::pinch:
        sendPinch(2, scale, GesturePhase::changed);
        break;
    case ModeKind::scroll:
        sendScroll(c - prev, now);
        break;
    case ModeKind::twoUndecided:
        // Two fingers 100 points apart that each move out by 13 give q 26 and m 0, so a pinch
        // begins at scale 1.26. Both moving down by 6 give q 0 and m 6, which is a scroll. The
        // pinch is tested first, because a movement past its limits may have passed the scroll's
        // lower one as well.
        if (q > pinchStart && q > pinchOverMove * m) {
            m_mode = {ModeKind::pinch};
            sendPinch(2, scale, GesturePhase::began);
        } else if (m > scrollStart) {
            m_mode = {ModeKind::scroll};
            m_scrollSamples.clear();
            post(Msg::ScrollBegan{});
            sendScroll(c - prev, now);
        }
        // Movement before the decision is never sent as scroll.
        break;
    default:
        break;
    }
}

void TrackpadEngine::multiFingerMove()
{
    // The whole translation since the bases were set, not the step since the last event, so each
    // swipe message replaces the one before.
    const QPointF tr = centroid() - m_baseCentroid;
    const double spread = currentSpread();
    const double h = length(tr);
    const double e = std::abs(spread - m_baseSpread);
    m_travel = std::max({m_travel, h, e});
    const double scale = spread / std::max(m_baseSpread, 1.0);
    const int n = m_mode.fingers;

    switch (m_mode.kind) {
    case ModeKind::spread:
        sendPinch(n, scale, GesturePhase::changed);
        break;
    case ModeKind::swipe:
        sendSwipe(n, tr, GesturePhase::changed);
        break;
    case ModeKind::multiUndecided:
        // Three fingers moving 12 points together give h 12 and e 0, a swipe. With e at 25 and h
        // at 12 it is a spread, and with e at 25 and h at 30 a swipe again, as the larger movement
        // wins.
        if (e > spreadStart && h < e) {
            m_mode = {ModeKind::spread, n};
            sendPinch(n, scale, GesturePhase::began);
        } else if (h > swipeStart) {
            m_mode = {ModeKind::swipe, n};
            sendSwipe(n, tr, GesturePhase::began);
            if (options.haptics)
                play(HapticRequest::ImpactStyle::soft, swipeIntensity);
        }
        break;
    default:
        break;
    }
}

void TrackpadEngine::sendPinch(int fingers, double scale, GesturePhase phase)
{
    m_lastScale = scale;
    post(Msg::Pinch{fingers, scale, phase});
}

void TrackpadEngine::sendSwipe(int fingers, QPointF translation, GesturePhase phase)
{
    m_lastTranslation = translation;
    post(Msg::Swipe{fingers, translation.x(), translation.y(), phase});
}

void TrackpadEngine::sendScroll(QPointF delta, double time)
{
    const double g = options.scrollSpeed * scrollGain;
    post(Msg::Scroll{delta.x() * g, delta.y() * g});
    // Stored with the gain applied, so the final velocity is in the same units as the scroll
    // messages.
    m_scrollSamples.push_back({time, delta * g});
    // Only the last 0.1 s counts toward the velocity, so a fast start does not carry over into a
    // slow finish.
    std::erase_if(m_scrollSamples, [time](const ScrollSample &s) { return s.time < time - inertiaWindow; });
}

void TrackpadEngine::endScroll()
{
    const double now = MediaClock::now();
    QPointF v;
    // Fingers that rested for 0.06 s or longer before the end leave the velocity at zero, so the
    // content stops where it is.
    if (!m_scrollSamples.empty() && now - m_scrollSamples.back().time < inertiaMaxRest) {
        QPointF sum;
        // The first sample is skipped because its movement happened before the span begins.
        // Samples at 1.00, 1.01 and 1.02 with 9 each give 18 over 0.02 s, a velocity of 900 per
        // second; a lone sample gives zero.
        for (size_t i = 1; i < m_scrollSamples.size(); ++i)
            sum += m_scrollSamples[i].delta;
        const double span = m_scrollSamples.back().time - m_scrollSamples.front().time;
        v = sum / std::max(span, inertiaSpanFloor);
    }
    m_scrollSamples.clear();
    post(Msg::ScrollEnded{v.x(), v.y()});
}

// A pinch ended by a lift has at most one finger left, which measures no distance: the host then
// gets the last scale it saw rather than a collapse to 0.
void TrackpadEngine::endPinch()
{
    // Two or more fingers are left only when a third has landed on the pinch; the first two then
    // still give a true distance.
    const double scale = m_points.size() >= 2 ? twoFingerDistance() / std::max(m_baseDistance, 1.0) : m_lastScale;
    sendPinch(2, scale, GesturePhase::ended);
}

// ---- the wheel ----------------------------------------------------------------------------------

void TrackpadEngine::wheelScrolled(Qt::ScrollPhase phase, QPointF delta, std::optional<double> eventTime)
{
    // Fingers on the surface own the gesture; a glide the platform makes up after the lift would
    // come on top of the one the host runs from scrollEnded.
    if (!m_points.empty() || phase == Qt::ScrollMomentum)
        return;
    const double now = timeOf(eventTime);
    if (phase == Qt::ScrollBegin)
        endWheelScroll();   // new fingers on the touchpad: whatever ran before is over
    // An empty delta neither begins a scroll nor extends one, and a value that is not finite never
    // reaches the host.
    if (!delta.isNull() && std::isfinite(delta.x()) && std::isfinite(delta.y())) {
        if (!m_wheelScrolling) {
            m_wheelScrolling = true;
            m_scrollSamples.clear();
            post(Msg::ScrollBegan{});
        }
        sendScroll(delta, now);
        // Every delta re-arms the quiet time, phases or not: a touchpad whose end never comes
        // must not leave the host scrolling.
        setWheelDeadline(now + wheelQuietTime);
    }
    // Tested last, so a delta that arrives with the end is sent before the scroll closes.
    if (phase == Qt::ScrollEnd)
        endWheelScroll();
}

void TrackpadEngine::endWheelScroll()
{
    if (!m_wheelScrolling)
        return;
    m_wheelScrolling = false;
    setWheelDeadline(std::nullopt);
    endScroll();
}

// By now the last delta is at least 0.15 s old, more than the 0.06 s of rest endScroll allows, so
// a scroll ended this way carries no velocity. One ended promptly by its phase can.
void TrackpadEngine::fireWheelTimer()
{
    endWheelScroll();
}

void TrackpadEngine::setWheelDeadline(std::optional<double> deadline)
{
    if (!assign(m_wheelDeadline, deadline))
        return;
    if (wheelTimerChanged)
        wheelTimerChanged(deadline);
}

// ---- end --------------------------------------------------------------------------------------

void TrackpadEngine::touchesEnded(std::span<const Touch> touches, std::optional<double> eventTime)
{
    endTouches(touches, eventTime, false);
}

void TrackpadEngine::touchesCancelled(std::span<const Touch> touches, std::optional<double> eventTime)
{
    endTouches(touches, eventTime, true);
}

void TrackpadEngine::endTouches(std::span<const Touch> touches, std::optional<double> eventTime, bool cancelled)
{
    bool known = false;
    QPointF liftPoint;
    for (const Touch &touch : touches) {
        auto it = std::find_if(m_points.begin(), m_points.end(), [&](const Point &p) { return p.first == touch.id; });
        if (it != m_points.end()) {
            // The tap's place is where the finger was last stored, not the location in the lift;
            // with several fingers in the event the last known one counts.
            liftPoint = it->second;
            m_points.erase(it);
            known = true;
        }
        auto glow = std::find(m_glows.begin(), m_glows.end(), touch.id);
        if (glow != m_glows.end()) {
            m_glows.erase(glow);
            show(TrackpadFeedback::FadeGlow{touch.id});
        }
    }
    // Lifts of fingers this engine never saw land must not end (or tap) anything.
    if (!known)
        return;
    const double now = timeOf(eventTime);
    const int remaining = int(m_points.size());
    const int n = m_mode.fingers;

    if (remaining > 0) {
        switch (m_mode.kind) {
        case ModeKind::swipe:
            // A swipe fixed at 3 that a fourth finger joined goes on when one lifts, and ends when
            // only two are left.
            if (remaining < n) {
                sendSwipe(n, centroid() - m_baseCentroid, GesturePhase::ended);
                m_mode = {ModeKind::done};
            }
            break;
        case ModeKind::spread:
            if (remaining < n) {
                // One finger left has no spread; the host keeps the last scale it saw.
                const double scale = remaining >= 2 ? currentSpread() / std::max(m_baseSpread, 1.0) : m_lastScale;
                sendPinch(n, scale, GesturePhase::ended);
                m_mode = {ModeKind::done};
            }
            break;
        case ModeKind::pinch:
            endPinch();
            // The finger left behind moves nothing, and its own lift will not count as a tap.
            m_mode = {ModeKind::done};
            break;
        case ModeKind::scroll:
            if (remaining == 1) {
                endScroll();
                // The last finger's lift goes to tapTest, where the travel of the scroll still
                // counts against a tap.
                m_mode = {ModeKind::twoUndecided};
            }
            break;
        case ModeKind::drag:
            // The finger left holding the drag is measured afresh, or the pointer would jump by the
            // distance between the two fingers.
            if (remaining == 1)
                m_pointerSample.reset();
            break;
        // Undecided fingers stay so, which lets a two-finger tap lift one finger at a time.
        default:
            break;
        }
        resetBases();
        return;
    }

    cancelHoldTimer();
    setFastTouches(false);
    const GesturePhase phase = cancelled ? GesturePhase::cancelled : GesturePhase::ended;
    // Swipe, spread, scroll and pinch get here only when their last fingers lift in one event;
    // otherwise an earlier lift has closed them above.
    switch (m_mode.kind) {
    case ModeKind::swipe:
        // No finger is left to measure: the host gets the last translation it saw.
        sendSwipe(n, m_lastTranslation, phase);
        break;
    case ModeKind::spread:
        sendPinch(n, m_lastScale, phase);
        break;
    case ModeKind::scroll:
        endScroll();
        break;
    case ModeKind::pinch:
        endPinch();
        break;
    case ModeKind::drag:
        // Sent for a cancelled gesture too, or the host would keep the button pressed.
        post(Msg::Button{MouseButton::left, false});
        break;
    case ModeKind::done:
        break;
    case ModeKind::idle:
    case ModeKind::pointer:
    case ModeKind::twoUndecided:
    case ModeKind::multiUndecided:
        tapTest(cancelled, now, liftPoint);
        break;
    }
    m_mode = {};
}

void TrackpadEngine::tapTest(bool cancelled, double now, QPointF liftPoint)
{
    // A finger down for 0.2 s with 4 points of travel clicks; one that reaches 0.28 s or 10 points
    // does not. The limit lies below the hold delay of 0.35 s, so a press long enough to drag is
    // too long to tap.
    if (cancelled || now - m_gestureStart >= tapDuration || m_travel >= tapTravel)
        return;
    if (m_maxFingers == 1)
        post(Msg::Click{MouseButton::left});
    else
        post(Msg::Tap{m_maxFingers});
    if (options.haptics)
        play(HapticRequest::ImpactStyle::rigid, clickIntensity);
    if (options.showTouches)
        show(TrackpadFeedback::Ripple{liftPoint});
}
