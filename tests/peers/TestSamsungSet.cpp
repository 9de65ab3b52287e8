/*
 * Plays a Samsung set's remote-control channel, where the request URL alone decides how a phone is
 * let in. serve() logs the connection, turns away other paths, sends some noise, then calls
 * accept() at once for a known token or after the simulated prompt. Messages from the phone are
 * logged from the start, even before acceptance, and are never answered.
 */
#include "peers/TestSamsungSet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

namespace {

const QString channelPath = u"/api/v2/channels/samsung.remote.control"_qs;

void emitEvent(QWebSocket *socket, const QJsonObject &event)
{
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
}

} // namespace

TestSamsungSet::TestSamsungSet(Options options)
    : TestTVSet(options.listen, securePort, plainPort, options.ports)
    , m_options(options)
{
}

std::vector<QJsonObject> TestSamsungSet::messages() const
{
    std::vector<QJsonObject> messages;
    for (const auto &received : m_received)
        messages.push_back(QJsonDocument::fromJson(received.text.toUtf8()).object());
    return messages;
}

void TestSamsungSet::serve(QWebSocket *socket, const QUrl &requestUrl, bool secure)
{
    // Taken before the push, so the first connection is 0. Connections refused for their path are
    // logged too and use up an index.
    const int channel = int(m_channels.size());
    m_channels.push_back({secure, requestUrl});
    event({{u"channel"_qs, requestUrl.path()}, {u"query"_qs, requestUrl.query(QUrl::FullyEncoded)}}, secure);
    if (requestUrl.path() != channelPath) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, u"unknown channel"_qs);
        return;
    }
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this, channel, secure](const QString &text) {
        m_received.push_back({channel, text});
        event({{u"message"_qs, QJsonDocument::fromJson(text.toUtf8()).object()}}, secure);
    });

    // Whatever else the set has to say comes first: a phone must not take it for an answer.
    emitEvent(socket, {{u"event"_qs, u"ms.channel.clientConnect"_qs}, {u"data"_qs, QJsonObject{{u"id"_qs, u"tv"_qs}}}});
    emitEvent(socket, {{u"event"_qs, u"ed.edenTV.update"_qs}, {u"data"_qs, QJsonObject{{u"update_type"_qs, u"ed.edenApp.update"_qs}}}});
    // An array where events are objects, to exercise the phone's parsing.
    socket->sendTextMessage(u"[\"not an event\"]"_qs);

    const QString token = QUrlQuery(requestUrl).queryItemValue(u"token"_qs, QUrl::FullyDecoded);
    // A token counts on the secure port only; a plain connection goes to the prompt even when it
    // brings a known one.
    if (secure && !token.isEmpty() && m_tokens.contains(token)) {
        accept(socket, secure, token);
        return;
    }
    ++m_prompts;
    // Approval is looked up when the delay ends, and a socket destroyed before then cancels the
    // call.
    QTimer::singleShot(m_options.approvalDelayMs, socket, [this, socket, secure] {
        if (!m_options.approves) {
            emitEvent(socket, {{u"event"_qs, u"ms.channel.unauthorized"_qs}});
            return;
        }
        QString token;
        if (secure) {
            // bounded() yields 0 to 89999999, so the token runs from 10000000 to 99999999 and has
            // eight digits every time.
            token = QString::number(10000000 + QRandomGenerator::global()->bounded(90000000));
            m_tokens << token;
        }
        accept(socket, secure, token);
    });
}

void TestSamsungSet::accept(QWebSocket *socket, bool secure, const QString &token)
{
    // The plain channel of older sets hands out no token.
    QJsonObject data{{u"id"_qs, u"phone"_qs}, {u"clients"_qs, QJsonArray{}}};
    if (secure && !token.isEmpty())
        data.insert(u"token"_qs, token);
    emitEvent(socket, {{u"event"_qs, u"ms.channel.connect"_qs}, {u"data"_qs, data}});
}
