#include "Kelvor/input/TouchSurface.h"

#include "Kelvor/core/Assign.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"

#include <QPointer>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QWheelEvent>

#include <algorithm>
#include <climits>

namespace {

// The mouse is one more finger; its id lies outside the range of touch point ids.
constexpr std::int64_t mouseTouchId = std::int64_t(INT_MAX) + 1;

bool fromTouchScreen(const QPointerEvent *event)
{
    return event->pointingDevice() && event->pointingDevice()->type() == QInputDevice::DeviceType::TouchScreen;
}

} // namespace

TouchSurface::TouchSurface(TouchEngine &engine, QQuickItem *parent) : QQuickItem(parent), m_touchEngine(engine)
{
    setAcceptTouchEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
}

TouchSurface::~TouchSurface()
{
    if (m_hold)
        m_hold->cancel();
}

void TouchSurface::setAcceptsTouches(bool on)
{
    if (!assign(m_acceptsTouches, on))
        return;
    setAcceptTouchEvents(on);
    setAcceptedMouseButtons(on ? Qt::LeftButton : Qt::NoButton);
    if (!on) {
        cancelTouches();
        cancelMouse();
        if (QQuickWindow *w = window()) {
            // Let go of the grabs, so the fingers already down no longer reach this item.
            if (w->mouseGrabberItem() == this)
                ungrabMouse();
            ungrabTouchPoints();
        }
    }
    emit acceptsTouchesChanged();
}

void TouchSurface::setHoldTimer(std::optional<double> deadline, double longest)
{
    runTimer(m_hold, deadline, longest, [this] { m_touchEngine.fireHoldTimer(); });
}

void TouchSurface::runTimer(std::shared_ptr<MainQueue::WorkItem> &slot, std::optional<double> deadline,
                            double longest, std::function<void()> fire)
{
    if (slot) {
        slot->cancel();
        slot.reset();
    }
    if (!deadline)
        return;
    // The deadline counts from the event's own time, so delivery delay is not added on top; one
    // that is no number fires at once (the queue counts it as no delay).
    const double left = std::clamp(*deadline - MediaClock::now(), 0.0, longest);
    slot = MainQueue::after(left, [self = QPointer<TouchSurface>(this), &slot, fire = std::move(fire)] {
        if (!self)
            return;
        slot.reset();
        fire();
    });
}

std::optional<TouchSurface::WheelStep> TouchSurface::wheelStep(QWheelEvent *event, bool scrolling)
{
    if (!m_acceptsTouches) {
        event->ignore();   // on to whatever lies beneath, as touches and clicks go
        return std::nullopt;
    }
    event->accept();
    // A touchpad reports how far the content should move; a wheel only its turn, in eighths of a
    // degree (120 for one notch). Either follows the user's own choice of scroll direction.
    const QPointF movement = !event->pixelDelta().isNull() ? QPointF(event->pixelDelta())
                                                           : QPointF(event->angleDelta()) / 120.0 * wheelNotchPoints;
    if (!scrolling)
        m_wheelClock.restart();
    return WheelStep{movement, m_wheelClock.map(event->timestamp(), MediaClock::now())};
}

// ---- touches ----------------------------------------------------------------------------------

void TouchSurface::touchEvent(QTouchEvent *event)
{
    event->accept();
    if (event->type() == QEvent::TouchCancel) {
        cancelTouches();
        return;
    }
    const double arrival = MediaClock::now();
    std::vector<Touch> began, moved, ended;
    for (const QEventPoint &point : event->points()) {
        Touch t;
        t.id = point.id();
        t.location = point.position();
        switch (point.state()) {
        case QEventPoint::Pressed:
            began.push_back(t);
            break;
        case QEventPoint::Updated:
            moved.push_back(t);
            break;
        case QEventPoint::Released:
            ended.push_back(t);
            break;
        default:   // stationary fingers change nothing
            break;
        }
    }
    if (m_touchIds.empty() && !began.empty())
        m_touchClock.restart();
    const double now = m_touchClock.map(event->timestamp(), arrival);
    for (auto *list : {&began, &moved, &ended})
        for (Touch &t : *list)
            t.timestamp = now;

    for (const Touch &t : began)
        if (std::find(m_touchIds.begin(), m_touchIds.end(), t.id) == m_touchIds.end())
            m_touchIds.push_back(t.id);
    for (const Touch &t : ended)
        std::erase(m_touchIds, t.id);

    if (!began.empty())
        m_touchEngine.touchesBegan(began, now);
    if (!moved.empty())
        m_touchEngine.touchesMoved(moved, now);
    if (!ended.empty())
        m_touchEngine.touchesEnded(ended, now);
}

// Another item took the fingers (or the window went away): the gesture is cancelled, not ended.
void TouchSurface::touchUngrabEvent()
{
    cancelTouches();
}

void TouchSurface::cancelTouches()
{
    if (m_touchIds.empty())
        return;
    const double now = m_touchClock.map(0, MediaClock::now());
    std::vector<Touch> touches;
    for (const auto id : m_touchIds) {
        Touch t;
        t.id = id;
        t.timestamp = now;
        touches.push_back(t);
    }
    m_touchIds.clear();
    m_touchEngine.touchesCancelled(touches, now);
}

// ---- the mouse as one finger ------------------------------------------------------------------

// Accepts the events of the left button's finger and ignores the rest: other buttons, and the
// mouse events Qt makes up from touches, which the touch events already gave us.
bool TouchSurface::usesMouse(QMouseEvent *event, bool press)
{
    const bool ours = !fromTouchScreen(event) && (press ? event->button() == Qt::LeftButton : m_mouseDown);
    if (ours)
        event->accept();
    else
        event->ignore();
    return ours;
}

Touch TouchSurface::mouseFinger(const QMouseEvent &event)
{
    Touch t;
    t.id = mouseTouchId;
    t.location = event.position();
    t.timestamp = m_mouseClock.map(event.timestamp(), MediaClock::now());
    return t;
}

void TouchSurface::mousePressEvent(QMouseEvent *event)
{
    if (!usesMouse(event, true) || m_mouseDown)
        return;
    m_mouseDown = true;
    m_mouseClock.restart();
    const Touch t = mouseFinger(*event);
    m_touchEngine.touchesBegan({&t, 1}, t.timestamp);
}

void TouchSurface::mouseMoveEvent(QMouseEvent *event)
{
    if (!usesMouse(event, false))
        return;
    const Touch t = mouseFinger(*event);
    m_touchEngine.touchesMoved({&t, 1}, t.timestamp);
}

void TouchSurface::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if (!usesMouse(event, false))
        return;
    m_mouseDown = false;
    const Touch t = mouseFinger(*event);
    m_touchEngine.touchesEnded({&t, 1}, t.timestamp);
}

void TouchSurface::mouseUngrabEvent()
{
    cancelMouse();
}

void TouchSurface::cancelMouse()
{
    if (!m_mouseDown)
        return;
    m_mouseDown = false;
    Touch t;
    t.id = mouseTouchId;
    t.timestamp = m_mouseClock.map(0, MediaClock::now());
    m_touchEngine.touchesCancelled({&t, 1}, t.timestamp);
}
