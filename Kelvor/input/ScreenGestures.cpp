/*
 * Turns touches and wheel steps on the magnified picture into remote messages, and keeps the zoom
 * and offset of that picture. One finger goes from pending to a press, by the hold timer or by
 * travel; two fingers start undecided and become a scroll, zoom, pan or right click. Touches and
 * the wheel share one scroll path, beginScroll(), scrollBy() and endScroll(), and one sample list,
 * so a landing finger first ends a wheel scroll. Timers, sending, haptics and layout go out
 * through optional callbacks, and the owner of the timers calls the fire methods back.
 */
#include "Kelvor/input/ScreenGestures.h"

#include "Kelvor/core/Assign.h"
#include "platform/MediaClock.h"


#include <algorithm>
#include <cmath>

namespace {

double length(QPointF v)
{
    return std::hypot(v.x(), v.y());
}

} // namespace

// Scales by the smaller ratio and centres the rest. A 1600x900 video in a 400x800 view has ratios
// 0.25 and 0.89, so it becomes 400x225 at (0, 287.5).
QRectF ScreenGestures::fittedRect(QSizeF view, QSizeF video)
{
    // Written as a negated condition so that NaN sizes also take this way out; the whole view then
    // stands in for the picture.
    if (!(video.width() > 0 && video.height() > 0 && view.width() > 0))
        return QRectF(QPointF(0, 0), view);
    const double s = std::min(view.height() / video.height(), view.width() / video.width());
    const QSizeF fitted(video.width() * s, video.height() * s);
    return {QPointF((view.width() - fitted.width()) / 2, (view.height() - fitted.height()) / 2), fitted};
}

// Magnifies around the view's origin and then shifts. With the 400x225 example, zoom 2 and offset
// (-100, -300) give an 800x450 frame at (-100, 275).
QRectF ScreenGestures::videoFrame() const
{
    const QRectF fitted = fittedRect(m_viewSize, m_videoSize);
    return {fitted.x() * m_zoom + m_offset.x(), fitted.y() * m_zoom + m_offset.y(), fitted.width() * m_zoom,
            fitted.height() * m_zoom};
}

void ScreenGestures::layout()
{
    m_zoom = std::clamp(m_zoom, minZoom, maxZoom);
    // At zoom 1 both bounds below would be 0 anyway, so any leftover offset is dropped.
    if (m_zoom == 1) {
        m_offset = QPointF(0, 0);
        return;
    }
    // The magnified picture always covers the view: no edge comes inside it.
    m_offset.setX(std::min(std::max(m_offset.x(), m_viewSize.width() * (1 - m_zoom)), 0.0));
    // For a view 800 high at zoom 2 the offset stays between -800 and 0.
    m_offset.setY(std::min(std::max(m_offset.y(), m_viewSize.height() * (1 - m_zoom)), 0.0));
}

// Maps a view point to 0..1 across the visible picture: x 100 in a frame starting at 0 and 400
// wide gives 0.25. A near miss within the margin is pulled to the edge, and anything farther gives
// nullopt.
std::optional<QPointF> ScreenGestures::normalise(QPointF point) const
{
    const QRectF frame = videoFrame();
    if (!(frame.width() > 0 && frame.height() > 0))
        return std::nullopt;
    const double x = (point.x() - frame.x()) / frame.width();
    const double y = (point.y() - frame.y()) / frame.height();
    const auto inside = [](double v) { return v >= -margin && v <= 1 + margin; };   // false for NaN too
    if (!inside(x) || !inside(y))
        return std::nullopt;
    return QPointF(std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0));
}

// ---- touches ----------------------------------------------------------------------------------

void ScreenGestures::touchesBegan(std::span<const Touch> touches, std::optional<double> eventTime)
{
    const double now = eventTime.value_or(MediaClock::now());
    // Must come before the touches are handled, so that the scroll's end is sent ahead of anything
    // the finger causes.
    endWheelScroll(now);   // a finger landing ends the wheel's scroll, as a lift ends the fingers'
    for (const Touch &touch : touches) {
        if (QPointF *point = pointOf(touch.id))
            *point = touch.location;
        else
            m_points.emplace_back(touch.id, touch.location);
    }
    // Keeps the highest number of fingers the gesture has had; it returns to 0 only when the last
    // one lifts.
    m_maxFingers = std::max(m_maxFingers, int(m_points.size()));

    if (m_points.size() == 1) {
        // A finger left over from a gesture of more fingers starts nothing.
        if (m_maxFingers != 1)
            return;
        // Announces the contact at once, while the press itself waits: it is still open whether
        // this becomes a tap, a drag or a two-finger gesture.
        post(Msg::TouchDown{});
        m_pending = Pending{m_points.front().second, now};
        m_travel = 0;
        if (haptics && prepareHaptic)
            prepareHaptic(HapticRequest::ImpactStyle::light);
        cancelHoldTimer();
        armHoldTimer(now + holdDelay);
    } else if (m_points.size() == 2) {
        cancelHoldTimer();
        // A press already sent must be closed at the first finger's position before the two-finger
        // gesture begins, or the host would keep it down.
        if (m_pressed) {
            touchAt(m_points.front().second, pressEnded);
            m_pressed = false;
        }
        // Drops a press not yet sent, so the first finger of a two-finger gesture does not also
        // count as a tap.
        m_pending.reset();
        m_twoMode = TwoMode::undecided;
        // Baseline for deciding the mode; the last centroid and distance start equal to it so the
        // first step measures from here.
        m_start = {centroid(), distance(), now};
        m_lastCentroid = m_start.centroid;
        m_lastDistance = m_start.distance;
        m_travel = 0;
    }
}

void ScreenGestures::touchesMoved(std::span<const Touch> touches, std::optional<double> eventTime)
{
    const double now = eventTime.value_or(MediaClock::now());
    for (const Touch &touch : touches)
        if (QPointF *point = pointOf(touch.id))
            *point = touch.location;

    if (m_points.size() == 1) {
        if (m_twoMode)
            return;   // the finger left from a two-finger gesture does nothing until it lifts
        const QPointF at = m_points.front().second;
        // Moving far enough starts the press without waiting for the timer. holdStep() presses at
        // the landing point and the move below follows, so a drag begins where the finger came
        // down.
        if (m_pending && length(at - m_pending->point) > pressTravel) {
            cancelHoldTimer();
            holdStep();
        }
        if (m_pressed)
            touchAt(at, pressMoved);
    } else if (m_points.size() == 2 && m_twoMode) {
        twoFingerStep(now);
    }
}

void ScreenGestures::touchesEnded(std::span<const Touch> touches, std::optional<double> eventTime)
{
    endTouches(touches, eventTime, false);
}

void ScreenGestures::touchesCancelled(std::span<const Touch> touches, std::optional<double> eventTime)
{
    endTouches(touches, eventTime, true);
}

// Shared by lift and cancel. A cancel discards a press not yet sent, but one already sent still
// gets its end.
void ScreenGestures::endTouches(std::span<const Touch> touches, std::optional<double> eventTime, bool cancelled)
{
    const double now = eventTime.value_or(MediaClock::now());
    QPointF lifted;
    for (const Touch &touch : touches) {
        const QPointF *stored = pointOf(touch.id);
        // Uses the last tracked position, copied before the entry is erased because the pointer
        // does not survive the erase.
        lifted = stored ? *stored : touch.location;
        std::erase_if(m_points, [&](const auto &entry) { return entry.first == touch.id; });
    }
    if (!m_points.empty())
        return;   // a gesture ends when its last finger lifts

    // The mode outlives the first lifted finger, so the gesture is closed here once, with the last
    // one.
    if (m_twoMode) {
        endTwoFingers(cancelled, now);
        return;
    }
    cancelHoldTimer();
    m_maxFingers = 0;
    if (m_pending && !cancelled) {
        // A tap shorter than the hold that moved at most the press travel: a whole press at once.
        touchAt(m_pending->point, pressBegan);
        // Both phases use the landing point, so a small wobble does not turn a tap into a drag.
        touchAt(m_pending->point, pressEnded);
        if (haptics)
            play(tapIntensity);
    } else if (m_pressed) {
        touchAt(lifted, pressEnded);
    }
    m_pending.reset();
    m_pressed = false;
}

void ScreenGestures::endTwoFingers(bool cancelled, double now)
{
    switch (*m_twoMode) {
    case TwoMode::undecided:
        // m_travel is the largest movement seen, so fingers that slide away and come back do not
        // count as a tap. The time runs from the second finger's landing to the last lift.
        if (!cancelled && m_travel < tapTravel && now - m_start.time < tapDuration) {
            // Sent before the click so that the position reaches the host first.
            touchAt(m_start.centroid, twoFingers);
            post(Msg::Click{MouseButton::right});
            if (haptics)
                play(std::nullopt);
        }
        break;
    case TwoMode::scroll:
        // Runs for a cancelled gesture too, since the scroll that began needs its end.
        endScroll(now);
        break;
    case TwoMode::zoom:
    case TwoMode::pan:
        break;   // they happen on the phone only
    }
    m_twoMode.reset();
    m_maxFingers = 0;
}

// A scroll starts at the point the host's pointer goes to first.
void ScreenGestures::beginScroll(QPointF at)
{
    touchAt(at, twoFingers);
    // Steps left from an earlier scroll would otherwise count towards this one's final velocity.
    m_scrollSamples.clear();
    post(Msg::ScrollBegan{});
}

// The fingers moved this far since the last step.
void ScreenGestures::scrollBy(QPointF movement, double now)
{
    // The sign follows the natural scroll setting. The samples store the scaled delta, so the
    // final velocity is in the same units as the scroll messages.
    const double k = (naturalScroll ? 1 : -1) * scrollSpeed * scrollGain;
    const QPointF delta = movement * k;
    post(Msg::Scroll{delta.x(), delta.y()});
    m_scrollSamples.push_back({now, delta});
    std::erase_if(m_scrollSamples, [&](const ScrollSample &s) { return now - s.time > scrollWindow; });
}

void ScreenGestures::endScroll(double now)
{
    const QPointF velocity = scrollVelocity(now);
    post(Msg::ScrollEnded{velocity.x(), velocity.y()});
}

// ---- the wheel --------------------------------------------------------------------------------

void ScreenGestures::wheelScrolled(Qt::ScrollPhase phase, QPointF movement, QPointF position,
                                   std::optional<double> eventTime)
{
    // Fingers on the picture own the gesture; a glide the platform makes up after the lift would
    // come on top of the one the host runs from scrollEnded.
    if (!m_points.empty() || phase == Qt::ScrollMomentum)
        return;
    const double now = eventTime.value_or(MediaClock::now());
    // Runs before the movement is looked at, so a begin that already carries movement opens a new
    // scroll.
    if (phase == Qt::ScrollBegin)
        endWheelScroll(now);   // new fingers on the touchpad: whatever ran before is over
    if (!movement.isNull() && std::isfinite(movement.x()) && std::isfinite(movement.y())) {
        if (!m_wheelScrolling) {
            m_wheelScrolling = true;
            beginScroll(position);
        }
        scrollBy(movement, now);
        // Every step re-arms the quiet time, so a scroll whose end never comes still ends.
        setWheelDeadline(now + wheelQuietTime);
    }
    // Comes after the movement step, so a final event that still moves is counted before the
    // scroll closes.
    if (phase == Qt::ScrollEnd)
        endWheelScroll(now);
}

void ScreenGestures::fireWheelTimer()
{
    // Uses the deadline as the end time, not the moment the timer got round to firing, so a late
    // timer does not lengthen the measured rest.
    endWheelScroll(m_wheelDeadline.value_or(MediaClock::now()));
}

// Does nothing when no wheel scroll runs, which lets several callers use it freely. The flag and
// the deadline are cleared before the end is sent.
void ScreenGestures::endWheelScroll(std::optional<double> eventTime)
{
    if (!m_wheelScrolling)
        return;
    m_wheelScrolling = false;
    setWheelDeadline(std::nullopt);
    endScroll(eventTime.value_or(MediaClock::now()));
}

void ScreenGestures::setWheelDeadline(std::optional<double> deadline)
{
    // The callback is skipped when assign() returns false.
    if (!assign(m_wheelDeadline, deadline))
        return;
    if (wheelTimerChanged)
        wheelTimerChanged(deadline);
}

// The average of the recent steps after the first, over the time they span; nothing when the
// fingers rested before lifting.
QPointF ScreenGestures::scrollVelocity(double now) const
{
    if (m_scrollSamples.empty() || !(now - m_scrollSamples.back().time < inertiaMaxRest))
        return {0, 0};
    // The floor keeps a very short span from producing a huge velocity or a division by zero.
    const double dt = std::max(m_scrollSamples.back().time - m_scrollSamples.front().time, inertiaSpanFloor);
    QPointF sum;
    // The first step's movement happened before its own timestamp, so it lies outside the span.
    // Steps of 5, 4 and 6 at 0, 10 and 20 ms give 10 over 0.02 s, or 500 per second, if the floor
    // is no larger; a single step gives 0.
    for (std::size_t i = 1; i < m_scrollSamples.size(); ++i)
        sum += m_scrollSamples[i].delta;
    return sum / dt;
}

// Reached from the timer and from movement. Clearing m_pending makes the second arrival a no-op,
// so the press begins once.
void ScreenGestures::holdStep()
{
    if (!m_pending || m_points.size() != 1)
        return;
    const QPointF point = m_pending->point;
    m_pending.reset();
    m_pressed = true;
    touchAt(point, pressBegan);
}

void ScreenGestures::twoFingerStep(double now)
{
    const QPointF c = centroid();
    const double d = distance();
    const double move = length(c - m_start.centroid);
    const double spread = std::abs(d - m_start.distance);
    // Kept as a running maximum for the tap test in endTwoFingers().
    m_travel = std::max({m_travel, move, spread});

    switch (*m_twoMode) {
    case TwoMode::undecided:
        // Deciding is all this step does; the gesture acts from the next step on.
        if (spread > zoomSpread && move * zoomOverMove < spread) {
            m_twoMode = TwoMode::zoom;
        } else if (move > decideMove) {
            // The same movement pans the local picture when it is magnified past panZoom, and
            // scrolls the host otherwise.
            if (m_zoom > panZoom) {
                m_twoMode = TwoMode::pan;
            } else {
                m_twoMode = TwoMode::scroll;
                beginScroll(m_start.centroid);
            }
        }
        break;
    case TwoMode::scroll:
        scrollBy(c - m_lastCentroid, now);
        break;
    case TwoMode::zoom: {
        // Scales by the change in finger distance since the last step: from 100 to 150 at zoom 1
        // gives 1.5, within the limits. The floor of 1 avoids dividing by zero when the fingers
        // coincide.
        const double zoom = std::clamp(m_zoom * d / std::max(m_lastDistance, 1.0), minZoom, maxZoom);
        // The picture point under the fingers stays under them.
        m_offset = c - (m_lastCentroid - m_offset) * (zoom / m_zoom);
        // Assigned after the offset, which needs the ratio of new to old zoom. With fingers still
        // at x 200, going from 1 to 1.5 moves the offset from 0 to -100, and 200 * 1.5 - 100 is
        // 200 again.
        m_zoom = zoom;
        requestLayout();
        break;
    }
    case TwoMode::pan:
        m_offset += c - m_lastCentroid;
        // The offset is bounded only when layout() runs, so until then it may show an edge inside
        // the view.
        requestLayout();
        break;
    }
    // Updated in the undecided mode as well, so the movement spent on deciding is not replayed as
    // a jump.
    m_lastCentroid = c;
    m_lastDistance = d;
}

// ---- the hold timer ---------------------------------------------------------------------------

void ScreenGestures::fireHoldTimer()
{
    // A firing that arrives after a cancel finds no deadline and is ignored.
    if (!m_holdDeadline)
        return;
    m_holdDeadline.reset();
    holdStep();
}

// Lets the hold be driven by a given time instead of a running timer.
void ScreenGestures::poll(double now)
{
    if (m_holdDeadline && now >= *m_holdDeadline)
        fireHoldTimer();
}

void ScreenGestures::armHoldTimer(double deadline)
{
    m_holdDeadline = deadline;
    if (holdTimerChanged)
        holdTimerChanged(deadline);
}

// Notifies only if a deadline was set, so repeated cancels stay silent.
void ScreenGestures::cancelHoldTimer()
{
    if (!m_holdDeadline)
        return;
    m_holdDeadline.reset();
    if (holdTimerChanged)
        holdTimerChanged(std::nullopt);
}

// ---- outputs ----------------------------------------------------------------------------------

// A point off the picture sends nothing.
void ScreenGestures::touchAt(QPointF point, std::int64_t phase)
{
    if (const auto at = normalise(point))
        post(Msg::TouchAt{at->x(), at->y(), phase});
}

void ScreenGestures::post(const RemoteMessage &message)
{
    if (send)
        send(message);
}

void ScreenGestures::play(std::optional<double> intensity)
{
    if (haptic)
        haptic(HapticRequest::impact(HapticRequest::ImpactStyle::light, intensity));
}

void ScreenGestures::requestLayout()
{
    if (layoutRequested)
        layoutRequested();
}

// The pointer refers into m_points and must not be kept across an insertion or an erase.
QPointF *ScreenGestures::pointOf(std::int64_t id)
{
    for (auto &[touch, point] : m_points)
        if (touch == id)
            return &point;
    return nullptr;
}

QPointF ScreenGestures::centroid() const
{
    if (m_points.empty())
        return {};
    QPointF sum;
    for (const auto &entry : m_points)
        sum += entry.second;
    return sum / double(m_points.size());
}

double ScreenGestures::distance() const
{
    // Measures between the first two fingers in landing order and is 0 with fewer.
    return m_points.size() < 2 ? 0 : length(m_points[1].second - m_points[0].second);
}
