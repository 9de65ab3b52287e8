#pragma once

// A TLS port of a desktop host for tests: the phone's own link parameters (only the pre-shared key
// decides), numbered connections, and the frames the phone sends on each, reassembled.

#include "Kelvor/core/LinkSupport.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// A random 127.x.y.z address: hosts on addresses of their own never share a fixed port.
QHostAddress randomLoopbackAddress();

// A host listening on an address of its own; none when a hundred addresses were all taken.
template <typename Host>
std::unique_ptr<Host> onFreshLoopbackAddress(typename Host::Options options)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        options.listen = randomLoopbackAddress();
        auto host = std::make_unique<Host>(options);
        if (host->listen())
            return host;
    }
    return nullptr;
}

class QSslServer;
class QSslSocket;

class PskServer {
public:
    struct Connection {
        int number = 0;                 // from 1, in the order of accepted connections
        QSslSocket *socket = nullptr;   // none once the phone has gone
        FrameBuffer frames;
    };

    explicit PskServer(const QString &secret);
    ~PskServer();
    PskServer(const PskServer &) = delete;
    PskServer &operator=(const PskServer &) = delete;

    void setSecret(const QString &secret) { m_secret = secret; }
    // Offers no key, so every handshake fails.
    void setRefusesHandshake(bool on) { m_refuses = on; }

    bool listen(const QHostAddress &address, quint16 port);
    void close();
    quint16 port() const;

    // A connection whose handshake completed (before any of its frames).
    std::function<void(Connection &)> onConnection;
    // Every frame payload, in order; a header over the frame limit ends the connection.
    std::function<void(Connection &, const QByteArray &payload)> onFrame;

    const std::vector<std::unique_ptr<Connection>> &connections() const { return m_connections; }
    int handshakes() const { return int(m_connections.size()); }
    int failedHandshakes() const { return m_failedHandshakes; }
    int openConnections() const;

private:
    void accept();
    void read(Connection &connection);

    QString m_secret;
    bool m_refuses = false;
    std::unique_ptr<QSslServer> m_server;
    std::vector<std::unique_ptr<Connection>> m_connections;
    int m_failedHandshakes = 0;
};
