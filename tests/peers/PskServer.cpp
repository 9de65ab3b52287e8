/*
 * Accepts TLS connections that share a secret key and cuts what arrives on them into frames.
 * Finished connections go to onSocket, whose handler can pass the socket to adopt with a callback
 * that runs readFrames. Those two share the caller's slot pointer, where null means that the
 * connection is gone.
 */
#include "peers/PskServer.h"

#include "Kelvor/core/WireConstants.h"

#include <QSslPreSharedKeyAuthenticator>
#include <QSslServer>
#include <QSslSocket>

PskServer::PskServer(const QString &secret) : m_secret(secret), m_server(std::make_unique<QSslServer>())
{
    m_server->setSslConfiguration(makeLinkParameters(m_secret).tlsConfiguration());
    // The key is worked out anew for each handshake, so a changed secret or refusal applies from
    // the next one on.
    QObject::connect(m_server.get(), &QSslServer::preSharedKeyAuthenticationRequired, m_server.get(),
                     [this](QSslSocket *, QSslPreSharedKeyAuthenticator *authenticator) {
                         // An unknown identity gets no key, and the handshake fails.
                         if (!m_refuses && authenticator->identity() == QByteArray(WireConstants::pskIdentity))
                             authenticator->setPreSharedKey(makeLinkParameters(m_secret).psk);
                     });
    QObject::connect(m_server.get(), &QSslServer::errorOccurred, m_server.get(),
                     [this](QSslSocket *, QAbstractSocket::SocketError) { ++m_failedHandshakes; });
    QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, m_server.get(), [this] {
        while (m_server->hasPendingConnections())
            if (auto *socket = qobject_cast<QSslSocket *>(m_server->nextPendingConnection()); socket && onSocket)
                onSocket(socket);
    });
}

PskServer::~PskServer() = default;

bool PskServer::listen(const QHostAddress &address, quint16 port)
{
    return m_server->listen(address, port);
}

void PskServer::close()
{
    m_server->close();
}

quint16 PskServer::port() const
{
    return m_server->serverPort();
}

void PskServer::adopt(QSslSocket *socket, QSslSocket *&slot, const std::function<void()> &read)
{
    // Set before read can run below. The disconnect handler keeps a reference to the slot, so the
    // slot must outlive the connection.
    slot = socket;
    QObject::connect(socket, &QIODevice::readyRead, socket, read);
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, [&slot] {
        slot->deleteLater();
        slot = nullptr;
    });
    // Bytes that came before readyRead was connected may bring no further signal.
    if (socket->bytesAvailable() > 0)
        read();
}

void PskServer::readFrames(QSslSocket *&slot, FrameBuffer &frames, const std::function<void(const QByteArray &)> &payload,
                           const std::function<void(const QByteArray &)> &raw)
{
    if (!slot)
        return;
    const QByteArray chunk = slot->readAll();
    if (raw)
        raw(chunk);
    frames.append(chunk);
    // A payload handler may end the connection and so empty the slot, which is why it is tested
    // before each frame.
    while (slot) {
        const auto next = frames.next();
        if (!next)
            break;
        payload(*next);
    }
    if (slot && frames.isCorrupt())
        slot->abort();
}
