#pragma once

// Reads QR codes in camera frames and still images. Pure functions, safe on any thread; the
// scanner runs them on its own thread.

#include <QString>

#include <optional>

class QImage;
class QVideoFrame;

namespace QRDecoder {

// The text of the first QR code in the picture that carries text; codes whose content is binary
// data, and unreadable ones, are passed over. None when there is no such code.
std::optional<QString> firstCode(const QVideoFrame &frame);
std::optional<QString> firstCode(const QImage &image);

} // namespace QRDecoder
