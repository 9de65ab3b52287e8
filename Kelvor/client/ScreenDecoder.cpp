#include "Kelvor/client/ScreenDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <QtEndian>

#include <cstring>
#include <mutex>
#include <utility>

namespace {

constexpr int spsType = 7;
constexpr int ppsType = 8;
constexpr std::size_t poolSize = 3;   // the picture shown, the one being drawn, the one being written

int nalType(QByteArrayView nal)
{
    return nal.isEmpty() ? -1 : nal.front() & 0x1f;
}

void appendUInt16(QByteArray &out, qsizetype value)
{
    char bytes[2];
    qToBigEndian(quint16(value), bytes);
    out.append(bytes, 2);
}

// Every picture the decoder keeps is allocated here: one over the bounds (as coded, which is what
// takes the memory) is refused, and the access unit that needed it fails.
int boundedBuffer(AVCodecContext *context, AVFrame *frame, int flags)
{
    if (!ScreenDecoder::withinBounds(frame->width, frame->height)
        || !ScreenDecoder::withinBounds(context->width, context->height))
        return AVERROR(EINVAL);
    return avcodec_default_get_buffer2(context, frame, flags);
}

// The parameter sets of a configuration record made by formatDescription, as NAL units behind
// 4-byte lengths, the form access units come in; none when the record is not of that shape.
std::optional<QByteArray> parameterSets(QByteArrayView record)
{
    constexpr qsizetype spsAt = 8;
    if (record.size() < spsAt || record[0] != 1 || record[5] != char(0xe1))
        return std::nullopt;
    const qsizetype spsSize = qFromBigEndian<quint16>(record.data() + 6);
    const qsizetype ppsCountAt = spsAt + spsSize;
    if (record.size() < ppsCountAt + 3 || record[ppsCountAt] != 1)
        return std::nullopt;
    const qsizetype ppsSize = qFromBigEndian<quint16>(record.data() + ppsCountAt + 1);
    const qsizetype ppsAt = ppsCountAt + 3;
    if (record.size() != ppsAt + ppsSize)
        return std::nullopt;
    QByteArray units;
    units.reserve(8 + spsSize + ppsSize);
    for (const QByteArrayView nal : {record.sliced(spsAt, spsSize), record.sliced(ppsAt, ppsSize)}) {
        char length[4];
        qToBigEndian(quint32(nal.size()), length);
        units.append(length, 4);
        units.append(nal.data(), nal.size());
    }
    return units;
}

} // namespace

std::optional<QByteArray> ScreenDecoder::formatDescription(QByteArrayView sps, QByteArrayView pps)
{
    if (sps.size() < 4 || nalType(sps) != spsType || sps.size() > 0xffff)
        return std::nullopt;
    if (pps.isEmpty() || nalType(pps) != ppsType || pps.size() > 0xffff)
        return std::nullopt;
    QByteArray record;
    record.reserve(11 + sps.size() + pps.size());
    record.append(char(1));                  // configuration version
    record.append(sps.data() + 1, 3);        // profile, compatibility, level
    record.append(char(0xff));               // NAL length fields of 4 bytes
    record.append(char(0xe1));               // one sequence parameter set
    appendUInt16(record, sps.size());
    record.append(sps.data(), sps.size());
    record.append(char(1));                  // one picture parameter set
    appendUInt16(record, pps.size());
    record.append(pps.data(), pps.size());
    return record;
}

ScreenDecoder::ScreenDecoder()
{
    // The decoder's own complaints about a broken stream would go to standard error; the failure
    // itself reaches us as a return value.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
}

ScreenDecoder::~ScreenDecoder()
{
    close();
    sws_freeContext(m_scaler);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
}

bool ScreenDecoder::open(const QByteArray &description)
{
    close();
    if (!m_packet || !m_frame)
        return false;
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec)
        return false;
    m_context = avcodec_alloc_context3(codec);
    if (!m_context)
        return false;
    // One thread and low delay: frame threading holds each picture back by a frame per thread.
    m_context->thread_count = 1;
    m_context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // A corrupted access unit must fail every time, so we can ask for a keyframe, rather than be
    // concealed into a smeared picture that every later frame builds on.
    m_context->err_recognition = AV_EF_EXPLODE;
    // The library's own limit refuses sooner what is far too big; its count runs over the width
    // rounded up for alignment, so it leaves that much room and boundedBuffer holds the exact line.
    m_context->max_pixels = maxPixels + std::int64_t(64) * maxSide;
    m_context->get_buffer2 = boundedBuffer;
    m_context->extradata = static_cast<uint8_t *>(av_mallocz(size_t(description.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!m_context->extradata) {
        close();
        return false;
    }
    std::memcpy(m_context->extradata, description.constData(), size_t(description.size()));
    m_context->extradata_size = int(description.size());
    if (avcodec_open2(m_context, codec, nullptr) < 0) {
        close();
        return false;
    }
    return true;
}

void ScreenDecoder::close()
{
    avcodec_free_context(&m_context);   // frees the extradata too
    m_changed.clear();
}

bool ScreenDecoder::change(const QByteArray &description)
{
    if (!m_context)
        return false;
    std::optional<QByteArray> sets = parameterSets(description);
    if (!sets)
        return false;
    m_changed = std::move(*sets);
    return true;
}

void ScreenDecoder::flush()
{
    if (m_context)
        avcodec_flush_buffers(m_context);
}

ScreenDecoder::Outcome ScreenDecoder::decode(QByteArrayView accessUnit, QImage &image)
{
    if (!m_context)
        return Outcome::failed;
    if (accessUnit.isEmpty())
        return Outcome::noPicture;   // an empty packet would tell the decoder the stream is over
    // New parameter sets go in ahead of the slices that use them.
    const QByteArray changed = std::exchange(m_changed, {});
    if (av_new_packet(m_packet, int(changed.size() + accessUnit.size())) < 0)   // zeroes the padding the parser reads into
        return Outcome::failed;
    std::memcpy(m_packet->data, changed.constData(), size_t(changed.size()));
    std::memcpy(m_packet->data + changed.size(), accessUnit.data(), size_t(accessUnit.size()));
    const int sent = avcodec_send_packet(m_context, m_packet);
    av_packet_unref(m_packet);
    if (sent < 0)
        return failure();

    Outcome outcome = Outcome::noPicture;
    for (;;) {
        const int received = avcodec_receive_frame(m_context, m_frame);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            break;
        if (received < 0)
            return failure();
        const bool converted = convert(*m_frame, image);
        av_frame_unref(m_frame);
        if (!converted)
            return Outcome::failed;
        outcome = Outcome::picture;
    }
    // The first frame under new parameter sets gave nothing (the decoder dropped the pictures it
    // referred to): frames would stop producing pictures until a keyframe, so it is a failure.
    if (!changed.isEmpty() && outcome == Outcome::noPicture)
        return Outcome::failed;
    return outcome;
}

ScreenDecoder::Outcome ScreenDecoder::failure()
{
    // The picture's size is known once its parameter sets were read, whether or not it got memory.
    const auto over = [](int width, int height) { return (width > 0 || height > 0) && !withinBounds(width, height); };
    if (over(m_context->width, m_context->height) || over(m_context->coded_width, m_context->coded_height)) {
        m_oversized = QSize(m_context->width, m_context->height);
        return Outcome::oversized;
    }
    return Outcome::failed;
}

bool ScreenDecoder::convert(const AVFrame &frame, QImage &image)
{
    const int width = frame.width;
    const int height = frame.height;
    if (!withinBounds(width, height))
        return false;
    // AV_PIX_FMT_RGB32 is 0xAARRGGBB in native byte order, exactly QImage's Format_RGB32; the
    // alpha the converter writes is opaque.
    m_scaler = sws_getCachedContext(m_scaler, width, height, AVPixelFormat(frame.format), width, height,
                                    AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_scaler)
        return false;
    QImage *target = imageFor(width, height);
    if (!target)
        return false;
    // Written through the pool's own reference, which nobody else shares: no copy.
    uint8_t *planes[4] = {target->bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(target->bytesPerLine()), 0, 0, 0};
    if (sws_scale(m_scaler, frame.data, frame.linesize, 0, height, planes, strides) != height)
        return false;
    image = *target;
    return true;
}

QImage *ScreenDecoder::imageFor(int width, int height)
{
    const QSize size(width, height);
    for (QImage &candidate : m_pool)
        if (candidate.size() == size && candidate.isDetached())
            return &candidate;
    QImage fresh(size, QImage::Format_RGB32);
    if (fresh.isNull())
        return nullptr;
    // Every picture is still held by the view or the scene graph: keep the new one in place of the
    // oldest, which goes when its holders let go.
    if (m_pool.size() >= poolSize)
        m_pool.erase(m_pool.begin());
    m_pool.push_back(std::move(fresh));
    return &m_pool.back();
}
