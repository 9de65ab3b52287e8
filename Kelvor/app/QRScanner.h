#pragma once

// The live QR scanner of the pairing sheet: shows what the camera sees, filling its area, and
// reports the text of each QR code in view (code) or that the camera cannot be used (denied, once).
// It starts when it is built and stops for good when it is removed.

#include "Kelvor/app/FrameSource.h"

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QVideoFrame>
#include <QtQml/qqmlregistration.h>

class ScannerController;

class QRScanner : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // Where the pictures come from; the camera when none is given before the scanner is built.
    Q_PROPERTY(FrameSource *source READ source WRITE setSource NOTIFY sourceChanged)

public:
    explicit QRScanner(QQuickItem *parent = nullptr);
    ~QRScanner() override;

    FrameSource *source() const { return m_source; }
    void setSource(FrameSource *source);

    ScannerController *controller() const { return m_controller; }

signals:
    void code(const QString &text);
    void denied();
    void sourceChanged();

protected:
    void componentComplete() override;
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;

private:
    void frameArrived(const QVideoFrame &frame);
    void refresh();

    QPointer<FrameSource> m_source;
    ScannerController *m_controller = nullptr;
    QVideoFrame m_frame;     // the newest frame not shown yet
    QImage m_image;          // the frame shown
    bool m_refreshPending = false;
    bool m_imageChanged = false;
};
