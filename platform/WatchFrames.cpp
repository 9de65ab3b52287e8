/*
 * Turns payloads into length-prefixed frames and cuts a received byte stream back into them. Bytes
 * go in through append as they arrive, then next is called until it gives none; both work on one
 * buffer whose consumed front is skipped by an offset. A refused header ends the reader for good,
 * so a new stream needs a new reader.
 */
#include "platform/WatchFrames.h"

#include <QJsonDocument>
#include <QtEndian>

#include <cstring>
#include <limits>

namespace WatchFrames {

std::optional<QByteArray> encode(Kind kind, QByteArrayView payload, qsizetype maxLength)
{
    // The length counts the channel byte but not its own four bytes: a 10-byte payload gives
    // length 11 and a 15-byte frame.
    const qsizetype length = payload.size() + 1;
    if (length > maxLength || length > qsizetype(std::numeric_limits<quint32>::max()))
        return std::nullopt;
    QByteArray frame(4 + length, Qt::Uninitialized);
    qToBigEndian(quint32(length), frame.data());
    frame[4] = char(kind);
    if (!payload.isEmpty())
        std::memcpy(frame.data() + 5, payload.data(), size_t(payload.size()));
    return frame;
}

void Reader::append(QByteArrayView bytes)
{
    if (m_corrupt)
        return;
    // What was taken out goes once it outweighs what is left, so the buffer never creeps along.
    if (m_start > 0 && m_start >= m_buffer.size() - m_start) {
        // With 60 of 100 bytes taken out, the 40 left move to the front; with 40 taken out,
        // nothing moves yet.
        m_buffer.remove(0, m_start);
        m_start = 0;
    }
    m_buffer.append(bytes.data(), bytes.size());
}

std::optional<Frame> Reader::next()
{
    const qsizetype available = m_buffer.size() - m_start;
    if (m_corrupt || available < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + m_start);
    if (length == 0 || length > quint64(m_maxLength)) {
        // Only a broken or hostile peer announces such a frame: stop buffering toward it.
        m_corrupt = true;
        m_buffer.clear();
        m_start = 0;
        return std::nullopt;
    }
    // Nothing is consumed before the whole frame is there, so the next call reads the same header
    // again.
    if (available - 4 < qsizetype(length))
        return std::nullopt;
    Frame frame;
    frame.kind = quint8(m_buffer.at(m_start + 4));
    frame.payload = m_buffer.mid(m_start + 5, qsizetype(length) - 1);
    m_start += 4 + qsizetype(length);
    if (m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    }
    return frame;
}

QByteArray dictionaryPayload(const QJsonObject &dictionary)
{
    return QJsonDocument(dictionary).toJson(QJsonDocument::Compact);
}

std::optional<QJsonObject> dictionary(QByteArrayView payload)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace WatchFrames
