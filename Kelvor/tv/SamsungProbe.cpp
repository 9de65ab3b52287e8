/*
 * Judges a raw HTTP answer by splitting it at the first blank line; nothing is kept between calls,
 * so the caller passes everything received so far each time.
 */
#include "Kelvor/tv/SamsungProbe.h"

#include <QByteArrayList>
#include <QString>

namespace SamsungProbe {

std::optional<QByteArray> completeBody(const QByteArray &answer)
{
    const qsizetype headerEnd = answer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    const QByteArray body = answer.mid(headerEnd + 4);
    for (const QByteArray &line : answer.left(headerEnd).split('\n')) {
        // Whichever of the two length headers comes first decides. A line without a colon, such as
        // the status line, is passed over, and trimming removes the \r that the split leaves. With
        // "Content-Length: 5", 3 body bytes give none and 5 give the body.
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).trimmed().toLower(), value = line.mid(colon + 1).trimmed();
        bool ok = false;
        if (colon > 0 && name == "content-length") {
            const qint64 length = value.toLongLong(&ok);
            return ok && body.size() >= length ? std::optional(body) : std::nullopt;
        }
        if (colon > 0 && name == "transfer-encoding" && value.toLower().contains("chunked"))
            return body.endsWith("0\r\n\r\n") ? std::optional(body) : std::nullopt;
    }
    return std::nullopt;
}

QByteArray bodyOf(const QByteArray &answer)
{
    const qsizetype headerEnd = answer.indexOf("\r\n\r\n");
    return headerEnd < 0 ? QByteArray() : answer.mid(headerEnd + 4);
}

bool namesSamsung(const QByteArray &body)
{
    return QString::fromUtf8(body).contains(u"samsung", Qt::CaseInsensitive);
}

} // namespace SamsungProbe
