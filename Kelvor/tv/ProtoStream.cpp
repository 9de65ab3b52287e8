/*
 * Encodes and decodes protobuf-style messages and cuts a byte stream into them. The static
 * builders append fields to a target and add the length prefix, while parse turns one unprefixed
 * message into maps keyed by field number. Received bytes enter through append and leave as whole
 * messages through next; an impossible prefix stops both until reset, because the next message
 * boundary can no longer be found.
 */
#include "Kelvor/tv/ProtoStream.h"

namespace {

enum class Wire : quint64 { varint = 0, fixed64 = 1, lengthDelimited = 2, fixed32 = 5 };

enum class VarintRead { ok, incomplete, tooLong };

// Reads a varint of at most maxBytes bytes at position; advances position only on success.
VarintRead readVarint(QByteArrayView data, qsizetype &position, int maxBytes, quint64 &value)
{
    // Each byte holds seven bits, lowest group first, and its top bit says that more follow. AC 02
    // reads as 44 + (2 << 7) = 300.
    quint64 result = 0;
    qsizetype at = position;
    for (int index = 0; index < maxBytes; ++index, ++at) {
        if (at >= data.size())
            return VarintRead::incomplete;
        const auto byte = quint8(data[at]);
        // Bits beyond the 64th (only the tenth byte can carry them) are dropped.
        result |= quint64(byte & 0x7F) << (7 * index);
        if (!(byte & 0x80)) {
            position = at + 1;
            value = result;
            return VarintRead::ok;
        }
    }
    return VarintRead::tooLong;
}

} // namespace

quint64 ProtoStream::Fields::varint(quint64 number, quint64 fallback) const
{
    const auto found = varints.find(number);
    return found == varints.end() ? fallback : found->second;
}

// Null means the field was absent, while an empty value gives a valid pointer. It points into this
// Fields object, so it must not outlive it.
const QByteArray *ProtoStream::Fields::bytesOf(quint64 number) const
{
    const auto found = bytes.find(number);
    return found == bytes.end() ? nullptr : &found->second;
}

QByteArray ProtoStream::varint(quint64 value)
{
    QByteArray out;
    // The body runs at least once, so that zero is written as one zero byte rather than as
    // nothing.
    do {
        quint8 byte = value & 0x7F;
        value >>= 7;
        if (value)
            byte |= 0x80;
        out.append(char(byte));
    } while (value);
    return out;
}

QByteArray ProtoStream::frame(QByteArrayView message)
{
    QByteArray out = varint(quint64(message.size()));
    out += message;
    return out;
}

// Appends to target without clearing it, so a message is built by successive calls. The key packs
// number and wire type: field 2 here gives 2 << 3 | 2 = 18.
void ProtoStream::field(quint64 number, QByteArrayView bytes, QByteArray &target)
{
    target += varint(number << 3 | quint64(Wire::lengthDelimited));
    target += varint(quint64(bytes.size()));
    target += bytes;
}

void ProtoStream::varintField(quint64 number, quint64 value, QByteArray &target)
{
    target += varint(number << 3 | quint64(Wire::varint));
    target += varint(value);
}

// Accepts the message whole or not at all: one truncated or unknown field discards what was read
// before it. An empty message gives empty Fields.
std::optional<ProtoStream::Fields> ProtoStream::parse(QByteArrayView message)
{
    Fields fields;
    qsizetype position = 0;
    while (position < message.size()) {
        quint64 key = 0;
        if (readVarint(message, position, maxVarintBytes, key) != VarintRead::ok)
            return std::nullopt;
        const quint64 number = key >> 3;
        const qsizetype remaining = message.size() - position;
        switch (Wire(key & 7)) {
        case Wire::varint: {
            quint64 value = 0;
            if (readVarint(message, position, maxVarintBytes, value) != VarintRead::ok)
                return std::nullopt;
            // A repeated field overwrites the earlier one, so the last value wins.
            fields.varints[number] = value;
            break;
        }
        // Fixed-width values are stepped over and not stored, which lets fields of that kind pass
        // without failing the message.
        case Wire::fixed64:
            if (remaining < 8)
                return std::nullopt;
            position += 8;
            break;
        case Wire::lengthDelimited: {
            quint64 count = 0;
            if (readVarint(message, position, maxVarintBytes, count) != VarintRead::ok)
                return std::nullopt;
            // Compared as unsigned before the cast below, so a huge count cannot turn negative or
            // reach past the end.
            if (count > quint64(message.size() - position))
                return std::nullopt;
            fields.bytes[number] = message.sliced(position, qsizetype(count)).toByteArray();
            position += qsizetype(count);
            break;
        }
        case Wire::fixed32:
            if (remaining < 4)
                return std::nullopt;
            position += 4;
            break;
        default:   // groups (3, 4) and the undefined types 6 and 7
            return std::nullopt;
        }
    }
    return fields;
}

void ProtoStream::append(QByteArrayView bytes)
{
    if (!m_corrupt)
        m_buffer.append(bytes);
}

// Returns one message per call, so call it until it gives none. A length of zero yields an empty
// array, which is a message and not the same as none.
std::optional<QByteArray> ProtoStream::next()
{
    if (m_corrupt)
        return std::nullopt;
    // Local on purpose: an incomplete prefix or body consumes nothing, and the next call reads the
    // prefix again from its start.
    qsizetype position = 0;
    quint64 length = 0;
    switch (readVarint(m_buffer.pending(), position, maxPrefixBytes, length)) {
    case VarintRead::incomplete:
        return std::nullopt;
    case VarintRead::tooLong:
        m_corrupt = true;
        break;
    case VarintRead::ok:
        // A length beyond the limit can only come from a broken or hostile peer: stop buffering toward it.
        m_corrupt = length > quint64(maxMessageLength);
        break;
    }
    if (m_corrupt) {
        m_buffer.clear();
        return std::nullopt;
    }
    if (m_buffer.size() - position < qsizetype(length))
        return std::nullopt;
    return m_buffer.take(position, qsizetype(length));
}

// Needed before a new connection: it drops a partial message from the old one and lifts the
// corrupt state, which nothing else here clears.
void ProtoStream::reset()
{
    m_buffer.clear();
    m_corrupt = false;
}
