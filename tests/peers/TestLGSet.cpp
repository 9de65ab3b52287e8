/*
 * Plays the television's end of an LG control connection for tests. serve() logs each text frame
 * of a socket in m_received, and main-socket messages go on to handleMain(), which picks an answer
 * by type and uri and leaves registration to registerClient(). Registration is a property of the
 * connection, kept in its Session, while client keys and the prompt count belong to the set, so a
 * key issued on one connection is accepted on the next.
 */
#include "peers/TestLGSet.h"

#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QWebSocket>

namespace {

// The count has to be a multiple of 4, because whole 32-bit words are filled and a remainder would
// stay uninitialized. 16 bytes are 4 words and give 32 hex digits.
QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(raw.data()), bytes / 4);
    return QString::fromLatin1(raw.toHex());
}

void reply(QWebSocket *socket, const QJsonObject &message)
{
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

QJsonObject answer(const QString &type, const QString &id, const QJsonObject &payload)
{
    return {{u"type"_qs, type}, {u"id"_qs, id}, {u"payload"_qs, payload}};
}

// Text that is no JSON object comes back as an empty object, so its type is empty and handleMain()
// stays silent.
QJsonObject parsed(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

struct TestLGSet::Session {
    bool secure = false;
    bool registered = false;
};

TestLGSet::TestLGSet(Options options)
    : TestTVSet(options.listen, securePort, plainPort, options.ports)
    , m_options(options)
{
}

std::vector<QJsonObject> TestLGSet::mainMessages() const
{
    std::vector<QJsonObject> messages;
    for (const auto &received : m_received)
        if (!received.pointer)
            messages.push_back(parsed(received.text));
    return messages;
}

QStringList TestLGSet::pointerFrames() const
{
    QStringList frames;
    for (const auto &received : m_received)
        if (received.pointer)
            frames << received.text;
    return frames;
}

void TestLGSet::serve(QWebSocket *socket, const QUrl &requestUrl, bool secure)
{
    // The set hands out pointer sockets under /resources/; everything else is the main socket.
    const bool pointer = requestUrl.path().startsWith(u"/resources/");
    // Shared, because the message handler and a pending prompt timer both hold it.
    auto session = std::make_shared<Session>();
    session->secure = secure;
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                     [this, socket, session, pointer](const QString &text) {
                         // Logged before the answer goes out, so a test that has seen the reply
                         // finds its message in received().
                         m_received.push_back({pointer, session->secure, text});
                         if (pointer) {
                             event({{u"socket"_qs, u"pointer"_qs}, {u"frame"_qs, text}}, session->secure);
                             return;
                         }
                         event({{u"socket"_qs, u"main"_qs}, {u"message"_qs, parsed(text)}}, session->secure);
                         handleMain(socket, session, text);
                     });
}

void TestLGSet::handleMain(QWebSocket *socket, const std::shared_ptr<Session> &session, const QString &text)
{
    const QJsonObject message = parsed(text);
    const QString type = message.value(u"type"_qs).toString();
    const QString id = message.value(u"id"_qs).toString();
    const QString uri = message.value(u"uri"_qs).toString();
    // The order of the branches matters: system information is answered before the registration
    // check, every other request after it. Messages of an unknown type get no reply.
    if (type == u"register") {
        registerClient(socket, session, message.value(u"payload"_qs).toObject());
    } else if (type == u"request" && uri == u"ssap://system/getSystemInfo") {
        reply(socket, answer(u"response"_qs, id,
                             {{u"returnValue"_qs, true}, {u"modelName"_qs, u"OLED55C1"_qs}, {u"receiverType"_qs, u"atsc"_qs}}));
    } else if (type == u"request" && !session->registered) {
        reply(socket, {{u"type"_qs, u"error"_qs}, {u"id"_qs, id}, {u"error"_qs, u"401 insufficient permissions"_qs},
                       {u"payload"_qs, QJsonObject{}}});
    } else if (type == u"request" && uri == u"ssap://com.webos.service.networkinput/getPointerInputSocket") {
        // The path must start with /resources/, as serve() tells a pointer socket by that prefix.
        // The URL is built with the main socket's own secure flag.
        const QString path = u"/resources/"_qs + randomHex(16) + u"/netinput.pointer.sock"_qs;
        reply(socket, answer(u"response"_qs, id,
                             {{u"returnValue"_qs, true}, {u"socketPath"_qs, url(session->secure, path).toString()}}));
    } else if (type == u"request") {
        reply(socket, answer(u"response"_qs, id, {{u"returnValue"_qs, true}}));
    }
}

void TestLGSet::registerClient(QWebSocket *socket, const std::shared_ptr<Session> &session, const QJsonObject &payload)
{
    const QString known = payload.value(u"client-key"_qs).toString();
    // A missing or unknown key is not refused, it leads to the prompt.
    if (!known.isEmpty() && m_clientKeys.contains(known)) {
        session->registered = true;
        reply(socket, answer(u"registered"_qs, u"register_0"_qs, {{u"client-key"_qs, known}}));
        return;
    }
    ++m_prompts;
    reply(socket, answer(u"response"_qs, u"register_0"_qs, {{u"pairingType"_qs, u"PROMPT"_qs}, {u"returnValue"_qs, true}}));
    // The user answers the prompt on the set a while later; the socket may be gone by then.
    QTimer::singleShot(m_options.promptDelayMs, socket, [this, socket, session] {
        if (!m_options.approves) {
            reply(socket, {{u"type"_qs, u"error"_qs}, {u"id"_qs, u"register_0"_qs},
                           {u"error"_qs, u"403 User denied access"_qs}, {u"payload"_qs, QJsonObject{}}});
            // Closed after the error is queued, so the phone can read the reason first.
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, u"denied"_qs);
            return;
        }
        const QString key = randomHex(16);
        // Stored before it is sent, so a phone that reconnects with it at once gets no second
        // prompt.
        m_clientKeys << key;
        session->registered = true;
        reply(socket, answer(u"registered"_qs, u"register_0"_qs, {{u"client-key"_qs, key}}));
    });
}
