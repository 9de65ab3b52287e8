/*
 * Speaks both ends of the watch's local-socket connection, where each message is a length, a kind
 * byte and a payload. Incoming bytes gather in a buffer per connection, and takeFrames() cuts
 * whole frames from it for the handlers, which record them and then call the matching callback.
 * TestWatch makes one connection and blocks while doing so; TestWatchPhone accepts any number and
 * needs the event loop for it.
 */
#include "peers/TestWatch.h"

#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

namespace {

// Contexts go from phone to watch; messages and data go from watch to phone.
constexpr quint8 contextKind = 1;
constexpr quint8 messageKind = 2;
constexpr quint8 dataKind = 3;

// Takes every complete frame off the front of the buffer.
template <typename Handler>
void takeFrames(QByteArray &buffer, Handler handle)
{
    // The length counts the kind byte and the payload but not its own four bytes. A 5-byte payload
    // has length 6 and takes 10 bytes in all, with the payload at offsets 5 to 9.
    while (buffer.size() >= 4) {
        const quint32 length = qFromBigEndian<quint32>(buffer.constData());
        // Waits for the rest of an incomplete frame. Taking 4 from the size, rather than adding it
        // to the length, keeps a length near the 32-bit limit from wrapping round.
        if (length == 0 || buffer.size() - 4 < qsizetype(length))
            return;
        handle(quint8(buffer.at(4)), buffer.mid(5, qsizetype(length) - 1));
        buffer.remove(0, 4 + qsizetype(length));
    }
}

} // namespace

namespace TestWatchFrames {

QByteArray frame(quint8 kind, const QByteArray &payload)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(quint32(payload.size() + 1), out.data());
    out.append(char(kind));
    out.append(payload);
    return out;
}

QByteArray message(const QJsonObject &dictionary)
{
    return frame(messageKind, QJsonDocument(dictionary).toJson(QJsonDocument::Compact));
}

QByteArray data(const QByteArray &bytes)
{
    return frame(dataKind, bytes);
}

} // namespace TestWatchFrames

// ---- the watch ----------------------------------------------------------------------------------

TestWatch::TestWatch(QString socketPath) : m_path(std::move(socketPath)) {}

TestWatch::~TestWatch()
{
    // This is QObject's disconnect(), which cuts signals and does not close the link. Without it,
    // destroying the socket could call the handlers while this object is being torn down.
    if (m_socket)
        m_socket->disconnect();
}

bool TestWatch::connect(int timeoutMs)
{
    m_socket = std::make_unique<QLocalSocket>();
    // The handlers are attached before connecting, so no early frame or hang-up is missed.
    QObject::connect(m_socket.get(), &QLocalSocket::readyRead, [this] { read(); });
    QObject::connect(m_socket.get(), &QLocalSocket::disconnected, [this] {
        m_closed = true;
        if (onClosed)
            onClosed();
    });
    m_socket->connectToServer(m_path);
    return m_socket->waitForConnected(timeoutMs);
}

void TestWatch::sendMessage(const QJsonObject &message)
{
    sendRaw(TestWatchFrames::message(message));
}

void TestWatch::sendData(const QByteArray &bytes)
{
    sendRaw(TestWatchFrames::data(bytes));
}

void TestWatch::sendRaw(const QByteArray &bytes)
{
    // Does nothing before connect(). Bytes go out unframed, so a test can send broken or partial
    // frames.
    if (m_socket)
        m_socket->write(bytes);
}

void TestWatch::read()
{
    m_buffer += m_socket->readAll();
    takeFrames(m_buffer, [this](quint8 kind, const QByteArray &payload) {
        const QJsonDocument document = QJsonDocument::fromJson(payload);
        // Another kind, or a payload that is not a JSON object, only adds to the stray count, and
        // reading goes on.
        if (kind != contextKind || !document.isObject()) {
            ++m_stray;
            return;
        }
        m_contexts.push_back(document.object());
        if (onContext)
            onContext(m_contexts.back());
    });
}

// ---- the phone ----------------------------------------------------------------------------------

TestWatchPhone::TestWatchPhone(QString socketPath) : m_path(std::move(socketPath)) {}

TestWatchPhone::~TestWatchPhone()
{
    // The sockets are children of the server and go with it; their handlers use this object, so
    // they are cut off first.
    for (QLocalSocket *socket : m_sockets)
        socket->disconnect();
    if (m_server)
        m_server->close();
}

bool TestWatchPhone::listen()
{
    // On Unix a socket file left by an earlier run would make listen() fail.
    QLocalServer::removeServer(m_path);
    m_server = std::make_unique<QLocalServer>();
    QObject::connect(m_server.get(), &QLocalServer::newConnection, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            // Entries are never removed, and the sockets live as long as the server, so the
            // pointers stay valid after a disconnect. Being listed before onAccepted runs, a new
            // watch also gets a context published from that callback.
            m_sockets.push_back(socket);
            ++m_accepted;
            // Each connection has a buffer of its own, held by its handler, so partial frames from
            // two watches never mix.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QLocalSocket::readyRead, [this, socket, buffer] {
                *buffer += socket->readAll();
                takeFrames(*buffer, [this](quint8 kind, const QByteArray &payload) {
                    m_received.push_back({kind, payload});
                    if (onReceived)
                        onReceived(m_received.back());
                });
            });
            QObject::connect(socket, &QLocalSocket::disconnected, [this] {
                ++m_closed;
                if (onClosed)
                    onClosed();
            });
            if (onAccepted)
                onAccepted();
        }
    });
    return m_server->listen(m_path);
}

void TestWatchPhone::publish(const QJsonObject &context)
{
    // Nothing is kept for later: a watch that connects after this call does not receive the
    // context.
    const QByteArray bytes = TestWatchFrames::frame(contextKind, QJsonDocument(context).toJson(QJsonDocument::Compact));
    for (QLocalSocket *socket : m_sockets)
        if (socket->state() == QLocalSocket::ConnectedState)
            socket->write(bytes);
}
