#pragma once

// The frames of the watch connection: a 4-byte big-endian length, then that many bytes, of which the
// first names the channel and the rest is its payload. The application context and the dictionary
// messages travel as JSON objects, data messages as their own bytes. Each side reads frames up to
// its own limit; a header beyond it, or one too short to name a channel, marks the stream corrupt.

#include <QByteArray>
#include <QJsonObject>

#include <optional>

namespace WatchFrames {

enum class Kind : quint8 { context = 1, message = 2, data = 3 };

struct Frame {
    quint8 kind = 0;   // as received: a kind this side does not know is the caller's to skip
    QByteArray payload;
    friend bool operator==(const Frame &, const Frame &) = default;
};

// One frame; none when the payload would take it beyond the limit.
std::optional<QByteArray> encode(Kind kind, QByteArrayView payload, qsizetype maxLength);

class Reader {
public:
    // The longest frame (channel byte and payload) this reader takes.
    explicit Reader(qsizetype maxLength) : m_maxLength(maxLength) {}

    // Adds received bytes; dropped once the stream is corrupt.
    void append(QByteArrayView bytes);
    // The next complete frame, in order, or none while it is incomplete (or the stream corrupt).
    std::optional<Frame> next();
    // Set for good once a header announced a frame beyond the limit or an empty one.
    bool isCorrupt() const { return m_corrupt; }

private:
    QByteArray m_buffer;
    qsizetype m_start = 0;   // bytes at the front already taken out
    qsizetype m_maxLength;
    bool m_corrupt = false;
};

// A dictionary as a payload, and back: a payload that is not one JSON object gives none.
QByteArray dictionaryPayload(const QJsonObject &dictionary);
std::optional<QJsonObject> dictionary(QByteArrayView payload);

} // namespace WatchFrames
