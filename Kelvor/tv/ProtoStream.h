#pragma once

// The protobuf wire format as far as the Android TV remote protocol needs it, without a protobuf
// library: varints, length-delimited fields, frames (a varint length, then the message), a splitter
// of a received byte stream into messages and a reader of one message into its fields.

#include "Kelvor/core/LinkSupport.h"

#include <QByteArray>
#include <QByteArrayView>

#include <map>
#include <optional>

class ProtoStream {
public:
    // The longest length prefix and the largest message a peer may send; exactly the limit is fine.
    static constexpr int maxPrefixBytes = 5;
    static constexpr qsizetype maxMessageLength = 0x100000;
    // The longest varint inside a message (keys, values, lengths).
    static constexpr int maxVarintBytes = 10;

    // One parsed message. A field number seen more than once keeps its last value; fields of the
    // fixed-size wire types (1 and 5) are skipped.
    struct Fields {
        std::map<quint64, quint64> varints;
        std::map<quint64, QByteArray> bytes;

        // Present in either map.
        bool has(quint64 number) const { return varints.contains(number) || bytes.contains(number); }
        // A varint field's value, or the fallback when it is absent.
        quint64 varint(quint64 number, quint64 fallback = 0) const;
        // A length-delimited field's bytes, or none.
        const QByteArray *bytesOf(quint64 number) const;
    };

    // Writing.
    static QByteArray varint(quint64 value);
    // varint(message length), then the message.
    static QByteArray frame(QByteArrayView message);
    // Appends a length-delimited field: key (number * 8 + 2), byte count, the bytes.
    static void field(quint64 number, QByteArrayView bytes, QByteArray &target);
    // Appends a varint field: key (number * 8), the value. A negative number goes as its 64-bit
    // two's complement, ten bytes.
    static void varintField(quint64 number, quint64 value, QByteArray &target);

    // Reading one message; none when it is malformed (a truncated or over-long varint, a length
    // beyond the end, a group or an unknown wire type). Never reads past the input.
    static std::optional<Fields> parse(QByteArrayView message);

    // Adds received bytes; dropped once the stream is corrupt.
    void append(QByteArrayView bytes);
    // The next complete message, in order; none while it is incomplete or once the stream is corrupt.
    std::optional<QByteArray> next();
    // Set for good when a length prefix was longer than 5 bytes or announced more than the limit.
    bool isCorrupt() const { return m_corrupt; }
    // Bytes received and not yet taken out as messages.
    qsizetype buffered() const { return m_buffer.size(); }
    // Empty and not corrupt, as for a new connection.
    void reset();

private:
    ReceiveBuffer m_buffer;
    bool m_corrupt = false;
};
