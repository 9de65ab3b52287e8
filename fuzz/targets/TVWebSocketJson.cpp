// What an LG or Samsung set (or anything answering at its ports) sends on the web socket: any text
// is either no message or one whose texts stay within their bounds, and a pointer socket address
// taken from it is a web socket URL with a host.

#include "FuzzTarget.h"

#include "Kelvor/tv/LGProtocol.h"
#include "Kelvor/tv/SamsungProtocol.h"

#include <QJsonDocument>

KELVOR_FUZZ_TARGET(TVWebSocketJson)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const bool isObject = QJsonDocument::fromJson(text.toUtf8()).isObject();

    const auto message = LGProtocol::readMessage(text);
    FUZZ_CHECK(message.has_value() == isObject);
    if (message) {
        for (const QString &key : {u"client-key"_qs, u"socketPath"_qs, u"returnValue"_qs}) {
            const auto value = LGProtocol::payloadText(message->payload, key);
            FUZZ_CHECK(!value || value->size() <= 4096);
        }
        if (const auto path = LGProtocol::payloadText(message->payload, u"socketPath"_qs)) {
            if (const auto url = LGProtocol::pointerUrl(*path)) {
                FUZZ_CHECK(url->scheme() == u"ws"_qs || url->scheme() == u"wss"_qs);
                FUZZ_CHECK(!url->host().isEmpty());
            }
        }
    }
    // The raw text as a socket address, too.
    if (const auto url = LGProtocol::pointerUrl(text))
        FUZZ_CHECK(url->isValid() && !url->host().isEmpty());

    const auto event = SamsungProtocol::readEvent(text);
    FUZZ_CHECK(event.has_value() == isObject);
    if (event && event->token)
        FUZZ_CHECK(event->token->size() <= 4096);
}
