#pragma once

// A multi-touch item that feeds a gesture engine: Qt's touch events and the mouse's left button as
// one more finger, with event times on the media clock; the engine's hold timer on the main queue;
// and a switch that
// lets touches through to what lies beneath. The trackpad and the touchable screen are both one.

#include "Kelvor/input/EventClock.h"
#include "Kelvor/input/Touch.h"

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace MainQueue { class WorkItem; }

class TouchSurface : public QQuickItem {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool acceptsTouches READ acceptsTouches WRITE setAcceptsTouches NOTIFY acceptsTouchesChanged)

public:
    // How far one notch of a mouse wheel (15 degrees) scrolls, as fingers moving this many points.
    static constexpr double wheelNotchPoints = 20;

    // While off, touches and clicks pass through to whatever lies beneath, and a gesture under way
    // is cancelled (the keyboard focus stays where it is, unlike with a disabled item).
    bool acceptsTouches() const { return m_acceptsTouches; }
    void setAcceptsTouches(bool on);

    bool isHoldTimerRunning() const { return m_hold != nullptr; }

signals:
    void acceptsTouchesChanged();

protected:
    // The engine is the derived item's own; it is only used once events arrive. Qt reports the
    // samples of a move only as the point itself, so each touch reaches it as its own one sample.
    TouchSurface(TouchEngine &engine, QQuickItem *parent);
    ~TouchSurface() override;

    // Puts the hold timer's expiry on the main queue toward the engine's deadline (on the media
    // clock, at most `longest` away), or cancels it when there is none.
    void setHoldTimer(std::optional<double> deadline, double longest);
    // The same for any one-shot timer of the engine's: the work in the slot is replaced, and at the
    // deadline the slot empties and fire runs (never once this item is gone).
    void runTimer(std::shared_ptr<MainQueue::WorkItem> &slot, std::optional<double> deadline, double longest,
                  std::function<void()> fire);

    // A wheel event as the fingers that would have scrolled as far, at the event's time on the media
    // clock (a new scroll, when none is under way, starts a new run of event times). While touches
    // are off it gives none and leaves the event to whatever lies beneath.
    struct WheelStep {
        QPointF movement;
        double time = 0;
    };
    std::optional<WheelStep> wheelStep(QWheelEvent *event, bool scrolling);

    void touchEvent(QTouchEvent *event) override;
    void touchUngrabEvent() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;

private:
    void cancelTouches();
    void cancelMouse();
    bool usesMouse(QMouseEvent *event, bool press);
    Touch mouseFinger(const QMouseEvent &event);

    EventClock m_touchClock;
    EventClock m_mouseClock;
    EventClock m_wheelClock;
    std::vector<std::int64_t> m_touchIds;   // the touch points down now
    bool m_mouseDown = false;
    std::shared_ptr<MainQueue::WorkItem> m_hold;   // while the hold's deadline is due
    bool m_acceptsTouches = true;
    TouchEngine &m_touchEngine;
};
