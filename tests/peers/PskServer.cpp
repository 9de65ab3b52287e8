#include "peers/PskServer.h"

#include "Kelvor/core/WireConstants.h"

#include <QRandomGenerator>
#include <QSslPreSharedKeyAuthenticator>
#include <QSslServer>
#include <QSslSocket>

#include <algorithm>

QHostAddress randomLoopbackAddress()
{
    auto *random = QRandomGenerator::global();
    return QHostAddress((127u << 24) | ((1 + random->bounded(250u)) << 16) | (random->bounded(256u) << 8)
                        | (1 + random->bounded(254u)));
}

PskServer::PskServer(const QString &secret) : m_secret(secret), m_server(std::make_unique<QSslServer>())
{
    m_server->setSslConfiguration(makeLinkParameters(m_secret).tlsConfiguration());
    QObject::connect(m_server.get(), &QSslServer::preSharedKeyAuthenticationRequired, m_server.get(),
                     [this](QSslSocket *, QSslPreSharedKeyAuthenticator *authenticator) {
                         // An unknown identity gets no key, and the handshake fails.
                         if (!m_refuses && authenticator->identity() == QByteArray(WireConstants::pskIdentity))
                             authenticator->setPreSharedKey(makeLinkParameters(m_secret).psk);
                     });
    QObject::connect(m_server.get(), &QSslServer::errorOccurred, m_server.get(),
                     [this](QSslSocket *, QAbstractSocket::SocketError) { ++m_failedHandshakes; });
    QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, m_server.get(), [this] { accept(); });
}

PskServer::~PskServer()
{
    for (auto &connection : m_connections)
        if (connection->socket)
            QObject::disconnect(connection->socket, nullptr, nullptr, nullptr);
}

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

int PskServer::openConnections() const
{
    return int(std::count_if(m_connections.begin(), m_connections.end(), [](const auto &connection) {
        return connection->socket && connection->socket->state() == QAbstractSocket::ConnectedState;
    }));
}

void PskServer::accept()
{
    while (m_server->hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(m_server->nextPendingConnection());
        if (!socket)
            continue;
        auto connection = std::make_unique<Connection>();
        connection->number = int(m_connections.size()) + 1;
        connection->socket = socket;
        Connection *raw = connection.get();
        m_connections.push_back(std::move(connection));
        QObject::connect(socket, &QIODevice::readyRead, socket, [this, raw] { read(*raw); });
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, [raw] {
            raw->socket->deleteLater();
            raw->socket = nullptr;
        });
        if (onConnection)
            onConnection(*raw);
        if (raw->socket && raw->socket->bytesAvailable() > 0)
            read(*raw);
    }
}

void PskServer::read(Connection &connection)
{
    if (!connection.socket)
        return;
    connection.frames.append(connection.socket->readAll());
    while (connection.socket) {
        const auto payload = connection.frames.next();
        if (!payload)
            break;
        if (onFrame)
            onFrame(connection, *payload);
    }
    if (connection.socket && connection.frames.isCorrupt())
        connection.socket->abort();
}
