#pragma once

// Still pictures for the QR scanner, in place of a camera (there is none here): QR codes made by
// the qrencode tool, and a frame source that shows one picture over and over as a camera held
// still would.

#include "Kelvor/app/FrameSource.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVideoFrame>

class QTimer;

namespace stills {

// The QR code of the bytes, as qrencode draws it (4 pixels a module, a quiet zone of 4 modules);
// eightBit keeps the bytes as they are (binary data). A null image when qrencode fails.
QImage qrCode(const QByteArray &content, bool eightBit = false);
// The pictures side by side on white, in order from the left.
QImage sideBySide(const QList<QImage> &pictures);
// A frame of the given layout holding the picture (grey for the YUV layouts).
QVideoFrame frame(const QImage &picture, QVideoFrameFormat::PixelFormat format = QVideoFrameFormat::Format_BGRA8888);

} // namespace stills

class StillFrameSource : public FrameSource {
    Q_OBJECT
public:
    explicit StillFrameSource(QImage picture, QObject *parent = nullptr);

    void start(QVideoSink *sink) override;
    void stop() override;

    // Makes the next start fail as a refused camera does (twice, to see the scanner says it once).
    bool unavailable = false;
    int starts = 0;
    int stops = 0;
    int framesSent = 0;
    bool isRunning() const { return m_sink != nullptr; }

private:
    void send();

    QImage m_picture;
    QVideoSink *m_sink = nullptr;
    QTimer *m_timer = nullptr;
};
