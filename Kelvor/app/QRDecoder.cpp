#include "Kelvor/app/QRDecoder.h"

#include <QImage>
#include <QVideoFrame>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

namespace QRDecoder {

namespace {

std::optional<QString> firstCode(const ZXing::ImageView &view)
{
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
        // A code of bytes that are no text has no string to hand on.
        if (!result.isValid() || result.contentType() == ZXing::ContentType::Binary)
            continue;
        const std::string text = result.text();
        if (!text.empty())
            return QString::fromStdString(text);
    }
    return std::nullopt;
}

// Where a frame format keeps the picture's brightness or its colours, as ZXing reads them.
struct Layout {
    ZXing::ImageFormat format = ZXing::ImageFormat::None;
    int offset = 0;        // of the first sample in the plane
    int pixelStride = 0;   // 0: the format's own
};

std::optional<Layout> layoutOf(QVideoFrameFormat::PixelFormat format)
{
    using F = QVideoFrameFormat;
    using Z = ZXing::ImageFormat;
    switch (format) {
    // Planar and semi-planar YUV: the first plane is the luma, one byte a pixel.
    case F::Format_Y8:
    case F::Format_NV12:
    case F::Format_NV21:
    case F::Format_YUV420P:
    case F::Format_YUV422P:
    case F::Format_YV12:
    case F::Format_IMC1:
    case F::Format_IMC2:
    case F::Format_IMC3:
    case F::Format_IMC4:
        return Layout{Z::Lum, 0, 1};
    // Packed 4:2:2: luma every other byte.
    case F::Format_YUYV:
        return Layout{Z::Lum, 0, 2};
    case F::Format_UYVY:
        return Layout{Z::Lum, 1, 2};
    // Four bytes a pixel, named in memory order.
    case F::Format_ARGB8888:
    case F::Format_ARGB8888_Premultiplied:
    case F::Format_XRGB8888:
        return Layout{Z::XRGB, 0, 0};
    case F::Format_BGRA8888:
    case F::Format_BGRA8888_Premultiplied:
    case F::Format_BGRX8888:
        return Layout{Z::BGRX, 0, 0};
    case F::Format_ABGR8888:
    case F::Format_XBGR8888:
        return Layout{Z::XBGR, 0, 0};
    case F::Format_RGBA8888:
    case F::Format_RGBX8888:
        return Layout{Z::RGBX, 0, 0};
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<QString> firstCode(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    return firstCode(ZXing::ImageView(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                      int(grey.bytesPerLine())));
}

std::optional<QString> firstCode(const QVideoFrame &source)
{
    if (!source.isValid() || source.width() <= 0 || source.height() <= 0)
        return std::nullopt;
    const auto layout = layoutOf(source.pixelFormat());
    if (!layout)   // a format read here by hand only at great cost: let Qt convert it
        return firstCode(source.toImage());
    QVideoFrame frame(source);
    if (!frame.map(QVideoFrame::ReadOnly))
        return std::nullopt;
    const int width = frame.width(), height = frame.height();
    const int rowStride = frame.bytesPerLine(0);
    const int pixelStride = layout->pixelStride ? layout->pixelStride : ZXing::PixStride(layout->format);
    // A plane smaller than the frame says it is would be read past its end.
    const qint64 needed = qint64(rowStride) * (height - 1) + layout->offset + qint64(pixelStride) * (width - 1) + 1;
    std::optional<QString> code;
    if (frame.bits(0) && rowStride > 0 && frame.mappedBytes(0) >= needed)
        code = firstCode(ZXing::ImageView(frame.bits(0) + layout->offset, width, height, layout->format, rowStride,
                                          pixelStride));
    frame.unmap();
    return code;
}

} // namespace QRDecoder
