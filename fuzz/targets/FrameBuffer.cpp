// The stream's frames under any chunking: the buffer yields exactly what a plain walk over the
// whole stream finds, and turns corrupt exactly where a header announces too much.
//
// Input: one byte of chunking seed, then the stream.

#include "FuzzTarget.h"

#include "Frames.h"

KELVOR_FUZZ_TARGET(FrameBuffer)
{
    if (size == 0)
        return;
    const QByteArrayView stream(data + 1, qsizetype(size - 1));
    const fuzz::Frames expected = fuzz::walkFrames(stream);

    FrameBuffer buffer;
    const std::vector<QByteArray> got = fuzz::readInChunks(buffer, stream, data[0]);
    FUZZ_CHECK(got == expected.payloads);
    FUZZ_CHECK(buffer.isCorrupt() == expected.corrupt);
    if (expected.corrupt)
        FUZZ_CHECK(buffer.buffered() == 0);
    else
        FUZZ_CHECK(buffer.buffered() == expected.rest);
    // Framing what came out gives back the stream up to the rest.
    QByteArray reframed;
    for (const QByteArray &payload : got)
        reframed += lengthPrefixed(payload);
    FUZZ_CHECK(stream.first(reframed.size()) == reframed);
}
