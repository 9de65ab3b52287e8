#pragma once

// A multi-touch item that feeds a gesture engine: Qt's touch events and the mouse's left button as
// one more finger, with event times on the media clock; the engine's hold timer; and a switch that
// lets touches through to what lies beneath. The trackpad and the touchable screen are both one.

#include "Kelvor/input/EventClock.h"
#include "Kelvor/input/Touch.h"

#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class TouchSurface : public QQuickItem {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool acceptsTouches READ acceptsTouches WRITE setAcceptsTouches NOTIFY acceptsTouchesChanged)

public:
    // While off, touches and clicks pass through to whatever lies beneath, and a gesture under way
    // is cancelled (the keyboard focus stays where it is, unlike with a disabled item).
    bool acceptsTouches() const { return m_acceptsTouches; }
    void setAcceptsTouches(bool on);

    bool isHoldTimerRunning() const { return m_holdTimer.isActive(); }

signals:
    void acceptsTouchesChanged();

protected:
    // The engine is the derived item's own; it is only used once events arrive. Qt reports the
    // samples of a move only as the point itself, so each touch reaches it as its own one sample.
    TouchSurface(TouchEngine &engine, QQuickItem *parent);

    // Runs the hold timer toward the engine's deadline (on the media clock, at most `longest` away),
    // or stops it when there is none.
    void setHoldTimer(std::optional<double> deadline, double longest) { runTimer(m_holdTimer, deadline, longest); }
    // The same for any one-shot timer of the engine's.
    static void runTimer(QTimer &timer, std::optional<double> deadline, double longest);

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
    std::vector<std::int64_t> m_touchIds;   // the touch points down now
    bool m_mouseDown = false;
    QTimer m_holdTimer;
    bool m_acceptsTouches = true;
    TouchEngine &m_touchEngine;
};
