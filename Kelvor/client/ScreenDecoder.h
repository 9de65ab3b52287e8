#pragma once

// H.264 decoding of the screen stream with libavcodec, one access unit at a time, and the one
// conversion of each picture to an image the scene graph can draw. Synchronous and single-threaded:
// its owner runs it on the decoding thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>

#include <optional>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class ScreenDecoder {
public:
    // No side of a picture may exceed this, nor its area that of 7680 x 4320: bigger announcements
    // end the stream, and the decoder allocates no bigger picture whatever the parameter sets say.
    static constexpr int maxSide = 8192;
    static constexpr qint64 maxPixels = qint64(7680) * 4320;
    static bool withinBounds(qint64 width, qint64 height)
    {
        return width > 0 && height > 0 && width <= maxSide && height <= maxSide && width * height <= maxPixels;
    }

    // The parameter sets as the decoder's configuration record (avcC, with 4-byte NAL lengths), or
    // none when they cannot be one: a sequence parameter set shorter than its 4-byte header or not
    // of NAL type 7, an empty picture parameter set or one not of type 8.
    static std::optional<QByteArray> formatDescription(QByteArrayView sps, QByteArrayView pps);

    ScreenDecoder();
    ~ScreenDecoder();
    ScreenDecoder(const ScreenDecoder &) = delete;
    ScreenDecoder &operator=(const ScreenDecoder &) = delete;

    // A fresh decoder for this configuration record; false (and no decoder) when libavcodec refuses
    // it. It reads broken parameter sets without complaint: the pictures that need them then fail.
    bool open(const QByteArray &description);
    void close();
    bool isOpen() const { return m_context != nullptr; }
    // New parameter sets (a configuration record) for the open decoder: they go in with the next
    // access unit, so the pictures it holds still serve the frames that follow where the new sets
    // allow. That unit must then give a picture: one that gives none fails, as the stream cannot go
    // on without a keyframe. False (and nothing changes) when the record cannot be read.
    bool change(const QByteArray &description);

    enum class Outcome { picture, noPicture, failed, oversized };
    // Decodes one access unit in length-prefixed form. With a picture, `image` holds it as 32-bit
    // RGB. Any error the decoder reports is a failure: corrupted data is refused, not concealed.
    // A picture over the bounds is refused before its memory is taken: oversized, with its size in
    // oversizedPicture().
    Outcome decode(QByteArrayView accessUnit, QImage &image);
    QSize oversizedPicture() const { return m_oversized; }
    // Drops every reference picture, so decoding can start again at a keyframe.
    void flush();

private:
    Outcome failure();
    bool convert(const AVFrame &frame, QImage &image);
    QImage *imageFor(int width, int height);

    AVCodecContext *m_context = nullptr;
    AVPacket *m_packet = nullptr;
    AVFrame *m_frame = nullptr;
    SwsContext *m_scaler = nullptr;
    QSize m_oversized;
    QByteArray m_changed;   // parameter sets for the next access unit, length-prefixed
    // Pictures to convert into. One that nobody else holds any more is written again, so a
    // running stream allocates no new picture memory.
    std::vector<QImage> m_pool;
};
