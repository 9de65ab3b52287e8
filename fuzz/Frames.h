#pragma once

// The plainest reading of a framed stream, for targets to hold the real readers against: walk the
// whole stream at once, header by header.

#include "Kelvor/core/LinkSupport.h"

#include <QByteArray>
#include <QtEndian>

#include <vector>

namespace fuzz {

struct Frames {
    std::vector<QByteArray> payloads;
    bool corrupt = false;   // a header announced more than a frame may hold
    qsizetype rest = 0;     // bytes after the last whole frame (when not corrupt)
};

inline Frames walkFrames(QByteArrayView stream)
{
    Frames result;
    qsizetype at = 0;
    while (stream.size() - at >= 4) {
        const quint32 length = qFromBigEndian<quint32>(stream.data() + at);
        if (length > maxFrameLength) {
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

} // namespace fuzz
