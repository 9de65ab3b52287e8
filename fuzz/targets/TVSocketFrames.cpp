// What a TV (or anything answering at its ports) sends on the web socket, read as it arrives:
// whatever the bytes, a message never grows past its bound, nothing follows a failure, and the
// events are the same whether the bytes come all at once or a few at a time. The head of an
// upgrade answer is found and judged without reading past it.
//
// Input: the first byte sets how many bytes each piece has in the second feeding (1 to 16), the
// rest are the TV's bytes.

#include "FuzzTarget.h"

#include "Kelvor/core/Overloaded.h"
#include "Kelvor/tv/TVSocketWire.h"

#include <QStringList>

namespace {

using namespace TVSocketWire;

constexpr qint64 maximumMessage = 4096;

// Every event the reader gives for the bytes fed in pieces of the size, each described as text.
QStringList eventsOf(QByteArrayView bytes, qsizetype piece)
{
    FrameReader reader(maximumMessage);
    QStringList events;
    bool failed = false;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        reader.append(bytes.sliced(at, std::min(piece, bytes.size() - at)));
        while (const auto event = reader.next()) {
            FUZZ_CHECK(!failed);   // nothing after a failure
            events << std::visit(Overloaded{
                                     [](const Incoming::Message &m) {
                                         FUZZ_CHECK(m.payload.size() <= maximumMessage);
                                         return u"message "_qs + QString::fromLatin1(m.payload.toHex());
                                     },
                                     [](const Incoming::Ping &p) {
                                         FUZZ_CHECK(p.payload.size() <= 125);
                                         return u"ping "_qs + QString::fromLatin1(p.payload.toHex());
                                     },
                                     [](const Incoming::Pong &) { return u"pong"_qs; },
                                     [](const Incoming::Close &c) {
                                         return u"close "_qs + (c.code ? QString::number(*c.code) : u"-"_qs);
                                     },
                                     [&](const Incoming::Failure &) {
                                         failed = true;
                                         return u"failure"_qs;
                                     },
                                 },
                                 *event);
        }
        FUZZ_CHECK(reader.buffered() <= at + piece);
    }
    return events;
}

} // namespace

KELVOR_FUZZ_TARGET(TVSocketFrames)
{
    if (size < 1)
        return;
    const qsizetype piece = qsizetype(data[0] % 16) + 1;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    FUZZ_CHECK(eventsOf(bytes, std::max<qsizetype>(bytes.size(), 1)) == eventsOf(bytes, piece));

    const auto end = headEnd(bytes);
    FUZZ_CHECK(!end || (*end >= 4 && *end <= bytes.size()));
    if (end)
        (void)upgradeRefusal(bytes.first(*end), "dGhlIHNhbXBsZSBub25jZQ==");
}
