#pragma once

// What the fake TV sets share: a secure web-socket port with a self-signed certificate and a plain
// one beside it, each of which can serve, hang up on every connection or be missing; a switch that
// swaps the certificate; and one JSON object per received frame for the command-line form.

#include "peers/TestWebSocketServer.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QUrl>

#include <functional>
#include <memory>

class QWebSocket;

class TestTVSet {
public:
    enum class Port {
        serve,    // speaks the set's protocol
        hangUp,   // accepts each connection and drops it at once (and counts it)
        off,      // nothing listens: connections are refused
    };
    struct Ports {
        Port secure = Port::serve;
        Port plain = Port::serve;
    };

    TestTVSet(const QHostAddress &listen, quint16 securePort, quint16 plainPort, Ports ports);
    virtual ~TestTVSet();
    TestTVSet(const TestTVSet &) = delete;
    TestTVSet &operator=(const TestTVSet &) = delete;

    // Binds the ports that are not off; false when one is taken.
    bool listen();
    QHostAddress address() const { return m_address; }
    QString host() const { return m_address.toString(); }

    // Later TLS handshakes present a new certificate, as a replaced set (or an impostor) would.
    void swapCertificate();
    // SHA-256 of the certificate the secure port presents now.
    QByteArray certificateHash() const;

    // Connections accepted, and those whose upgrade request arrived.
    int connections(bool secure) const;
    int upgradeRequests(bool secure) const;
    // Upgraded connections still open, on both ports.
    int openConnections() const;
    // Ends every open connection with a close frame.
    void closeConnections();

    // One JSON object per received frame.
    std::function<void(const QJsonObject &)> onEvent;

protected:
    // One upgraded connection, to serve in the set's protocol.
    virtual void serve(QWebSocket *socket, const QUrl &requestUrl, bool secure) = 0;
    void event(QJsonObject object, bool secure);
    quint16 port(bool secure) const { return secure ? m_securePort : m_plainPort; }
    // The URL of a path on the port the connection came in on.
    QUrl url(bool secure, const QString &path) const;

private:
    std::unique_ptr<TestWebSocketServer> makeServer(Port mode, bool secure);

    QHostAddress m_address;
    quint16 m_securePort, m_plainPort;
    Ports m_ports;
    TestIdentity m_identity;
    std::unique_ptr<TestWebSocketServer> m_secure, m_plain;
};
