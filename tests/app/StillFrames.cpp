/*
 * Makes QR pictures by running the qrencode program, joins pictures in a row and copies a
 * picture's pixels into a video frame of a chosen layout. StillFrameSource then plays a camera:
 * start() keeps the sink and runs a timer, each timeout sends a newly built frame of the stored
 * picture, and stop() halts the timer and forgets the sink. The sink is only borrowed, so it has
 * to stay alive between start() and stop().
 */
#include "StillFrames.h"

#include <QPainter>
#include <QProcess>
#include <QTimer>
#include <QVideoSink>

#include <array>
#include <cstring>

namespace stills {

namespace {

// The bytes are given in memory order, so the channel order does not depend on the machine's
// endianness.
void put(uchar *row, int x, std::array<uchar, 4> bytes)
{
    std::memcpy(row + 4 * x, bytes.data(), bytes.size());
}

} // namespace

QImage qrCode(const QByteArray &content, bool eightBit)
{
    QProcess qrencode;
    QStringList arguments{u"-o"_qs, u"-"_qs, u"-t"_qs, u"PNG"_qs, u"-s"_qs, u"4"_qs, u"-m"_qs, u"4"_qs};
    if (eightBit)
        arguments << u"-8"_qs;
    qrencode.start(u"qrencode"_qs, arguments);
    if (!qrencode.waitForStarted())
        return {};
    qrencode.write(content);   // through standard input: a secret never sits in an argument
    // qrencode reads its input to the end; with the channel left open it would go on waiting and
    // waitForFinished would time out.
    qrencode.closeWriteChannel();
    if (!qrencode.waitForFinished() || qrencode.exitCode() != 0)
        return {};
    return QImage::fromData(qrencode.readAllStandardOutput(), "PNG");
}

QImage sideBySide(const QList<QImage> &pictures)
{
    int width = 0, height = 0;
    for (const QImage &picture : pictures) {
        width += picture.width();
        height = std::max(height, picture.height());
    }
    QImage all(width, height, QImage::Format_RGB32);
    all.fill(Qt::white);
    QPainter painter(&all);
    int x = 0;
    for (const QImage &picture : pictures) {
        // Pictures 100, 50 and 80 wide land at x 0, 100 and 150; below a shorter one the white
        // fill remains.
        painter.drawImage(x, 0, picture);
        x += picture.width();
    }
    return all;
}

QVideoFrame frame(const QImage &picture, QVideoFrameFormat::PixelFormat format)
{
    // Even sizes, as the subsampled YUV layouts want them.
    const QImage rgb = picture.convertToFormat(QImage::Format_ARGB32).copy(0, 0, picture.width() & ~1, picture.height() & ~1);
    const QImage grey = rgb.convertToFormat(QImage::Format_Grayscale8);
    QVideoFrame frame(QVideoFrameFormat(rgb.size(), format));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    const int w = rgb.width(), h = rgb.height();
    for (int y = 0; y < h; ++y) {
        const uchar *luma = grey.constScanLine(y);
        const auto *argb = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        // Rows are found by the frame's own stride, which may be longer than the pixels need.
        uchar *row = frame.bits(0) + qsizetype(y) * frame.bytesPerLine(0);
        for (int x = 0; x < w; ++x) {
            const uchar r = uchar(qRed(argb[x])), g = uchar(qGreen(argb[x])), b = uchar(qBlue(argb[x]));
            switch (format) {
            case QVideoFrameFormat::Format_BGRA8888: put(row, x, {b, g, r, 255}); break;
            case QVideoFrameFormat::Format_RGBA8888: put(row, x, {r, g, b, 255}); break;
            case QVideoFrameFormat::Format_XRGB8888: put(row, x, {255, r, g, b}); break;
            // Two bytes a pixel, luma first; 128 in the chroma byte means no colour. Luma 200 at x
            // = 3 fills bytes 6 and 7 with 200 and 128.
            case QVideoFrameFormat::Format_YUYV: row[2 * x] = luma[x]; row[2 * x + 1] = 128; break;
            case QVideoFrameFormat::Format_UYVY: row[2 * x] = 128; row[2 * x + 1] = luma[x]; break;
            default: row[x] = luma[x]; break;   // the luma plane of Y8, NV12, YUV420P
            }
        }
    }
    // Neutral chroma for the planar layouts.
    for (int plane = 1; plane < frame.planeCount(); ++plane)
        std::memset(frame.bits(plane), 128, size_t(frame.mappedBytes(plane)));
    frame.unmap();
    return frame;
}

} // namespace stills

StillFrameSource::StillFrameSource(QImage picture, QObject *parent)
    : FrameSource(parent), m_picture(std::move(picture)), m_timer(new QTimer(this))
{
    m_timer->setInterval(30);
    connect(m_timer, &QTimer::timeout, this, &StillFrameSource::send);
}

void StillFrameSource::start(QVideoSink *sink)
{
    ++starts;
    // A refused start still counts in starts, but keeps no sink, so isRunning() stays false.
    if (unavailable) {
        if (onUnavailable) {
            onUnavailable();
            onUnavailable();
        }
        return;
    }
    m_sink = sink;
    m_timer->start();
}

void StillFrameSource::stop()
{
    ++stops;
    m_timer->stop();
    m_sink = nullptr;
}

void StillFrameSource::send()
{
    if (!m_sink)
        return;
    ++framesSent;
    // A new frame each time, as a camera sends them: a sink passes the same frame on only once.
    m_sink->setVideoFrame(stills::frame(m_picture));
}
