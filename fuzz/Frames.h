#pragma once

// The plainest reading of a framed stream, for targets to hold the real readers against: walk the
// whole stream at once, header by header; and the real readers fed the same stream piecemeal.

#include "Kelvor/core/LinkSupport.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace fuzz {

struct Frames {
    std::vector<QByteArray> payloads;
    bool corrupt = false;   // a header announced more than a frame may hold, or less
    qsizetype rest = 0;     // bytes after the last whole frame (when not corrupt)
};

// Frames of the given lengths at most and at least (the desktop host's by default).
inline Frames walkFrames(QByteArrayView stream, quint32 maxLength = maxFrameLength, quint32 minLength = 0)
{
    Frames result;
    qsizetype at = 0;
    while (stream.size() - at >= 4) {
        const quint32 length = qFromBigEndian<quint32>(stream.data() + at);
        if (length > maxLength || length < minLength) {
            result.corrupt = true;
            return result;
        }
        if (stream.size() - at - 4 < qsizetype(length))
            break;
        result.payloads.emplace_back(stream.data() + at + 4, qsizetype(length));
        at += 4 + qsizetype(length);
    }
    result.rest = stream.size() - at;
    return result;
}

// Feeds the stream to a reader (append, then next until none) in chunks of 1 to 9 bytes whose
// sizes the seed draws, and gives everything it took out, in order.
template <typename Reader>
std::vector<QByteArray> readInChunks(Reader &reader, QByteArrayView stream, unsigned seed)
{
    std::vector<QByteArray> taken;
    qsizetype at = 0;
    while (at < stream.size()) {
        seed = seed * 1103515245u + 12345u;
        const qsizetype chunk = std::min<qsizetype>(stream.size() - at, 1 + (seed >> 16) % 9);
        reader.append(stream.sliced(at, chunk));
        at += chunk;
        while (auto item = reader.next())
            taken.push_back(*item);
    }
    return taken;
}

// Splits an input into records of a kind byte (0 to 2) and a 2-byte big-endian length, starting at
// from; the last record's payload is cut at the end of the input.
template <typename Visit>
void forEachRecord(const std::uint8_t *data, std::size_t size, std::size_t from, Visit visit)
{
    for (std::size_t at = from; at + 3 <= size;) {
        const int kind = data[at] % 3;
        const std::size_t length = std::min<std::size_t>(size - at - 3, std::size_t(data[at + 1]) << 8 | data[at + 2]);
        visit(kind, QByteArrayView(data + at + 3, qsizetype(length)));
        at += 3 + length;
    }
}

} // namespace fuzz
