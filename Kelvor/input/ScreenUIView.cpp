#include "Kelvor/input/ScreenUIView.h"

#include "Kelvor/client/ScreenLayer.h"
#include "Kelvor/core/Assign.h"
#include "platform/Haptics.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>


namespace {

// The view's black ground and, above it, the picture.
class PictureNode : public QSGNode {
public:
    QSGRectangleNode *ground = nullptr;
    QSGImageNode *picture = nullptr;   // none while there is nothing to show
    quint64 serial = 0;
};

// The picture fitted into the frame the view lays it out in, keeping its proportions.
QRectF aspectFit(QSizeF picture, const QRectF &frame)
{
    if (!(picture.width() > 0 && picture.height() > 0))
        return frame;
    const QSizeF fitted = picture.scaled(frame.size(), Qt::KeepAspectRatio);
    return {frame.x() + (frame.width() - fitted.width()) / 2, frame.y() + (frame.height() - fitted.height()) / 2,
            fitted.width(), fitted.height()};
}

} // namespace

ScreenUIView::ScreenUIView(QQuickItem *parent) : TouchSurface(m_gestures, parent), m_haptics(&Haptics::shared())
{
    setFlag(ItemHasContents);
    setClip(true);

    m_gestures.send = [this](const RemoteMessage &m) {
        if (send)
            send(m);
    };
    m_gestures.haptic = [this](const HapticRequest &request) {
        if (m_haptics)
            m_haptics->play(request);
    };
    m_gestures.prepareHaptic = [this](HapticRequest::ImpactStyle style) {
        if (m_haptics)
            m_haptics->prepare(style);
    };
    m_gestures.holdTimerChanged = [this](std::optional<double> deadline) {
        setHoldTimer(deadline, ScreenGestures::holdDelay);
    };
    m_gestures.wheelTimerChanged = [this](std::optional<double> deadline) {
        runTimer(m_wheel, deadline, ScreenGestures::wheelQuietTime, [this] { m_gestures.fireWheelTimer(); });
    };
    m_gestures.layoutRequested = [this] { polish(); };
    // A wheel scroll under way ends with the touches when the view stops taking them.
    connect(this, &TouchSurface::acceptsTouchesChanged, this, [this] {
        if (!acceptsTouches())
            m_gestures.endWheelScroll();
    });
}

ScreenUIView::~ScreenUIView()
{
    if (m_wheel)
        m_wheel->cancel();
}

// The wheel scrolls as two fingers would, from where the pointer is.
void ScreenUIView::wheelEvent(QWheelEvent *event)
{
    if (const auto step = wheelStep(event, m_gestures.isWheelScrolling()))
        m_gestures.wheelScrolled(event->phase(), step->movement, event->position(), step->time);
}

void ScreenUIView::setLayer(std::shared_ptr<ScreenLayer> layer)
{
    if (layer == m_layer)
        return;
    disconnect(m_layerChanged);
    m_layer = std::move(layer);
    if (m_layer)
        m_layerChanged = connect(m_layer.get(), &ScreenLayer::changed, this, [this] { update(); });
    update();
}

void ScreenUIView::setVideoSize(QSizeF size)
{
    if (m_gestures.videoSize() == size)
        return;
    m_gestures.setVideoSize(size);
    polish();
    emit videoSizeChanged();
}

void ScreenUIView::setHaptics(bool on)
{
    if (assign(m_gestures.haptics, on))
        emit optionsChanged();
}

void ScreenUIView::setScrollSpeed(double speed)
{
    if (assign(m_gestures.scrollSpeed, speed))
        emit optionsChanged();
}

void ScreenUIView::setNaturalScroll(bool on)
{
    if (assign(m_gestures.naturalScroll, on))
        emit optionsChanged();
}

// ---- layout -----------------------------------------------------------------------------------

void ScreenUIView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    m_gestures.setViewSize(newGeometry.size());
    polish();
}

// Zoom and pan only move the frame the picture is drawn in; the picture itself is not touched.
void ScreenUIView::updatePolish()
{
    m_gestures.layout();
    m_frame = m_gestures.videoFrame();
    update();
    if (m_laidOutZoom != m_gestures.zoom()) {
        m_laidOutZoom = m_gestures.zoom();
        emit zoomChanged();
    }
}

QSGNode *ScreenUIView::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    auto *root = static_cast<PictureNode *>(oldNode);
    if (!window())
        return root;
    const ScreenLayer::Frame frame = m_layer ? m_layer->current() : ScreenLayer::Frame();
    // The software renderer places a node added under one already in the scene without the item's
    // position and clip: the first picture builds the item's nodes anew, so they join together.
    if (root && !root->picture && !frame.image.isNull()) {
        delete root;
        root = nullptr;
    }
    if (!root) {
        root = new PictureNode;
        root->ground = window()->createRectangleNode();
        root->ground->setColor(Qt::black);
        root->appendChildNode(root->ground);
    }
    root->ground->setRect(boundingRect());

    if (frame.image.isNull()) {
        if (root->picture) {
            root->removeChildNode(root->picture);
            delete root->picture;
            root->picture = nullptr;
        }
        return root;
    }
    const bool fresh = !root->picture;
    if (fresh) {
        root->picture = window()->createImageNode();
        root->picture->setOwnsTexture(true);
        root->picture->setFiltering(QSGTexture::Linear);
    }
    if (fresh || root->serial != frame.serial) {
        // The decoder converted the picture once; the texture takes it as it is.
        root->picture->setTexture(window()->createTextureFromImage(frame.image));
        root->serial = frame.serial;
        m_shown = {frame.serial, frame.arrival, MediaClock::now()};
    }
    root->picture->setRect(aspectFit(frame.image.size(), m_frame));
    if (fresh)
        root->appendChildNode(root->picture);   // a node joins the tree only with its texture
    return root;
}

