#pragma once

// A web-socket server for the fake TVs and the socket's own tests: plain ("ws") or over TLS ("wss")
// with a self-signed certificate that can be swapped. It counts what a pinning client must never
// let through: TLS handshakes that completed, and upgrade requests that arrived after them.

#include <QByteArray>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

// A self-signed certificate with its key, made in memory.
struct TestIdentity {
    QSslCertificate certificate;
    QSslKey key;

    static TestIdentity make(const QString &commonName);
    // SHA-256 of the certificate's DER bytes: what a client pins.
    QByteArray hash() const;
};

class TestWebSocketServer {
public:
    // Over TLS with the identity, or plain without one.
    explicit TestWebSocketServer(std::optional<TestIdentity> identity);
    ~TestWebSocketServer();
    TestWebSocketServer(const TestWebSocketServer &) = delete;
    TestWebSocketServer &operator=(const TestWebSocketServer &) = delete;

    bool listen(const QHostAddress &address, quint16 port = 0);
    QHostAddress address() const;
    quint16 port() const;
    bool secure() const { return m_identity.has_value(); }
    // "ws://" or "wss://", the address and port, and the path.
    QUrl url(const QString &path = u"/"_qs) const;

    // Accepts every connection and drops it at once, before any upgrade.
    void setHangsUp(bool hangsUp) { m_hangsUp = hangsUp; }

    // Later handshakes present this identity instead.
    void setIdentity(const TestIdentity &identity);
    const std::optional<TestIdentity> &identity() const { return m_identity; }

    int connections() const { return m_connections; }          // TCP connections accepted
    int handshakes() const { return m_handshakes; }            // connections that got past TLS (or TCP)
    int upgradeRequests() const { return m_upgradeRequests; }  // connections whose request arrived
    QString lastRequestLine() const { return m_lastRequestLine; }
    // Upgraded connections that are still open.
    int openConnections() const;

    // Each upgraded connection, with the target of its request (path and query). The server owns
    // the socket; it lives until the server goes or the peer leaves.
    std::function<void(QWebSocket *socket, const QUrl &requestUrl)> onConnection;

    // Ends every open connection with a close frame.
    void closeAll();

private:
    void accept();
    void watch(QTcpSocket *socket);

    std::optional<TestIdentity> m_identity;
    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<QWebSocketServer> m_upgrader;
    bool m_hangsUp = false;
    int m_connections = 0;
    int m_handshakes = 0;
    int m_upgradeRequests = 0;
    QString m_lastRequestLine;
};
