#pragma once

// The touchable screen: the computer's live picture from the screen client's layer, fitted into
// the view and magnified or moved by the user's pinches, and every touch on it turned into
// messages for the host by its gesture engine. Qt's touch events feed it, and the mouse as one
// finger. The main screen places it in place of the trackpad and wires send and the layer in C++;
// QML sees the stream's size and the options as properties.

#include "Kelvor/core/RemoteMessage.h"
#include "Kelvor/input/ScreenGestures.h"
#include "Kelvor/input/TouchSurface.h"

#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class Haptics;
class ScreenLayer;

class ScreenUIView : public TouchSurface {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QSizeF videoSize READ videoSize WRITE setVideoSize NOTIFY videoSizeChanged)
    Q_PROPERTY(bool haptics READ haptics WRITE setHaptics NOTIFY optionsChanged)
    Q_PROPERTY(double scrollSpeed READ scrollSpeed WRITE setScrollSpeed NOTIFY optionsChanged)
    Q_PROPERTY(bool naturalScroll READ naturalScroll WRITE setNaturalScroll NOTIFY optionsChanged)
    Q_PROPERTY(double zoom READ zoom NOTIFY zoomChanged)

public:
    explicit ScreenUIView(QQuickItem *parent = nullptr);
    ~ScreenUIView() override;

    // Where every message goes; wired by the main screen.
    std::function<void(const RemoteMessage &)> send;
    // Where impacts go; the process's shared recorder unless replaced.
    void setHapticsSink(Haptics *sink) { m_haptics = sink; }

    // The screen client's layer; the view shows its newest picture.
    void setLayer(std::shared_ptr<ScreenLayer> layer);
    const std::shared_ptr<ScreenLayer> &layer() const { return m_layer; }

    QSizeF videoSize() const { return m_gestures.videoSize(); }
    void setVideoSize(QSizeF size);
    bool haptics() const { return m_gestures.haptics; }
    double scrollSpeed() const { return m_gestures.scrollSpeed; }
    bool naturalScroll() const { return m_gestures.naturalScroll; }
    void setHaptics(bool on);
    void setScrollSpeed(double speed);
    void setNaturalScroll(bool on);
    double zoom() const { return m_gestures.zoom(); }

    // The picture last handed to the scene graph: the layer's serial, when its access unit
    // arrived and when it was handed over (media clock), for the checks of tests and benchmarks.
    struct Shown {
        quint64 serial = 0;
        double arrival = 0;
        double at = 0;
    };
    Shown shown() const { return m_shown; }

    const ScreenGestures &gestures() const { return m_gestures; }
    bool isWheelTimerRunning() const { return m_wheel != nullptr; }

signals:
    void videoSizeChanged();
    void optionsChanged();
    void zoomChanged();

protected:
    void wheelEvent(QWheelEvent *event) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void updatePolish() override;
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;

private:
    ScreenGestures m_gestures;
    Haptics *m_haptics = nullptr;
    std::shared_ptr<ScreenLayer> m_layer;
    QMetaObject::Connection m_layerChanged;
    QRectF m_frame;   // the picture's frame as last laid out
    double m_laidOutZoom = 1;
    Shown m_shown;
    std::shared_ptr<MainQueue::WorkItem> m_wheel;   // the wheel's quiet time on the main queue, while due
};
