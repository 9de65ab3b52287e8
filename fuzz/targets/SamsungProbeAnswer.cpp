// Whatever answers on Samsung's HTTP port during TV discovery, read as the probe reads it: in
// pieces, never more than the probe's limit, until the answer is complete. A complete answer's
// body is what follows its headers, and the verdict on the brand is the same whichever piece
// ended the reading.
//
// Input: the answer's bytes; the first byte, when there is one, also seeds the piece sizes.

#include "FuzzTarget.h"

#include "Kelvor/tv/SamsungProbe.h"
#include "Kelvor/tv/TVDiscovery.h"

#include <algorithm>

KELVOR_FUZZ_TARGET(SamsungProbeAnswer)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));

    const QByteArray body = SamsungProbe::bodyOf(input);
    const qsizetype headerEnd = input.indexOf("\r\n\r\n");
    FUZZ_CHECK(headerEnd >= 0 ? body == input.mid(headerEnd + 4) : body.isEmpty());
    if (const auto complete = SamsungProbe::completeBody(input))
        FUZZ_CHECK(*complete == body);

    // As the probe reads: a piece at a time, up to its limit.
    const qsizetype limit = TVDiscovery::maximumAnswerSize;
    unsigned seed = size > 0 ? data[0] : 0;
    QByteArray answer;
    std::optional<QByteArray> finished;
    for (qsizetype at = 0; at < input.size() && !finished;) {
        seed = seed * 1103515245u + 12345u;
        const qsizetype piece = std::min<qsizetype>({input.size() - at, 1 + qsizetype((seed >> 16) % 64),
                                                     limit - answer.size()});
        answer.append(input.sliced(at, piece));
        at += piece;
        if (const auto complete = SamsungProbe::completeBody(answer))
            finished = complete;
        else if (answer.size() >= limit)
            finished = SamsungProbe::bodyOf(answer);
    }
    FUZZ_CHECK(answer.size() <= limit);
    FUZZ_CHECK(input.startsWith(answer));
    const QByteArray tested = finished.value_or(SamsungProbe::bodyOf(answer));   // else the stream's end ends it
    FUZZ_CHECK(answer.endsWith(tested));
    if (SamsungProbe::namesSamsung(tested))
        FUZZ_CHECK(QString::fromUtf8(tested).toCaseFolded().contains(u"samsung"_qs));
}
