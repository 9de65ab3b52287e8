/*
 * Draws the camera's picture in a Qt Quick item and passes on what its controller reports. Each
 * frame goes through frameArrived, which keeps the newest, then refresh, which converts it to an
 * image, then updatePaintNode, which uploads it as a texture. Reading codes is left to the
 * controller, which is created once the item is complete and stopped before the item goes.
 */
#include "Kelvor/app/QRScanner.h"

#include "Kelvor/app/ScannerController.h"
#include "Kelvor/core/Assign.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>
#include <QSGTexture>
#include <QVideoSink>

#include <algorithm>

QRScanner::QRScanner(QQuickItem *parent) : QQuickItem(parent)
{
    // Without this flag the scene graph would not call updatePaintNode.
    setFlag(ItemHasContents);
    setClip(true);
}

QRScanner::~QRScanner()
{
    // Still null if the item was never completed.
    if (m_controller)
        m_controller->stopScanning();
}

void QRScanner::setSource(FrameSource *source)
{
    if (assign(m_source, source))
        emit sourceChanged();
}

void QRScanner::componentComplete()
{
    QQuickItem::componentComplete();
    // Made here and not in the constructor, because QML has set source by now.
    m_controller = new ScannerController(m_source, this);
    const QPointer<QRScanner> self(this);
    m_controller->onCode = [self](const QString &text) {
        if (self)
            emit self->code(text);
    };
    m_controller->onDenied = [self] {
        if (self)
            emit self->denied();
    };
    connect(m_controller->sink(), &QVideoSink::videoFrameChanged, this, &QRScanner::frameArrived);
    // Started last, so that no code, refusal or frame comes before its listener is connected.
    m_controller->start();
}

// Frames may come faster than they can be drawn: only the newest one waiting is converted.
void QRScanner::frameArrived(const QVideoFrame &frame)
{
    m_frame = frame;
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(this, &QRScanner::refresh, Qt::QueuedConnection);
}

void QRScanner::refresh()
{
    // Cleared first, so a frame arriving from here on queues a new refresh.
    m_refreshPending = false;
    if (!m_frame.isValid())
        return;
    m_image = m_frame.toImage();
    // Lets go of the frame, whose buffer the camera may need back.
    m_frame = QVideoFrame();
    m_imageChanged = true;
    update();
}

QSGNode *QRScanner::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *background = static_cast<QSGRectangleNode *>(old);
    if (!background) {
        background = window()->createRectangleNode();
        background->setColor(Qt::black);
    }
    background->setRect(boundingRect());

    auto *picture = static_cast<QSGImageNode *>(background->firstChild());
    if (m_image.isNull() || width() <= 0 || height() <= 0) {
        if (picture) {
            background->removeChildNode(picture);
            delete picture;
        }
        return background;
    }
    // Fill the area and cut off what overflows, keeping the picture's proportions.
    const QSizeF image = m_image.size();
    // The larger ratio fills both sides. A 1920 by 1080 image in a 360 by 360 item gives 1/3, so
    // 1080 by 1080 of it is shown, starting 420 from the left.
    const double scale = std::max(width() / image.width(), height() / image.height());
    const QSizeF shown(width() / scale, height() / scale);
    const QRectF source(QPointF((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2), shown);
    // A node goes into the tree only once it has its texture: the software renderer draws it at once.
    const bool fresh = !picture;
    if (fresh) {
        picture = window()->createImageNode();
        // The node deletes its texture when it gets a new one or is deleted itself.
        picture->setOwnsTexture(true);
        picture->setFiltering(QSGTexture::Linear);
    }
    // A repaint for a mere resize keeps the texture and changes only the rectangles.
    if (fresh || m_imageChanged) {
        picture->setTexture(window()->createTextureFromImage(m_image));
        m_imageChanged = false;
    }
    picture->setSourceRect(source);
    picture->setRect(boundingRect());
    if (fresh)
        background->appendChildNode(picture);
    return background;
}
