#pragma once

// A TLS port of a desktop host for tests: the phone's own link parameters, so only the pre-shared
// key decides, and the frames the phone sends on each connection, reassembled.

#include "Kelvor/core/LinkSupport.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <functional>
#include <memory>

class QSslServer;
class QSslSocket;

class PskServer {
public:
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
    int failedHandshakes() const { return m_failedHandshakes; }

    // Each connection whose handshake completed.
    std::function<void(QSslSocket *)> onSocket;

    // Keeps a connection's socket in `slot` until the phone goes (then none, and the socket is
    // deleted later), and calls read for everything that arrives, what is already there included.
    static void adopt(QSslSocket *socket, QSslSocket *&slot, const std::function<void()> &read);
    // Takes what the socket holds into the frames and hands each payload on, in order; a header over
    // the frame limit ends the connection. raw, when given, sees each chunk as read.
    static void readFrames(QSslSocket *&slot, FrameBuffer &frames, const std::function<void(const QByteArray &)> &payload,
                           const std::function<void(const QByteArray &)> &raw = {});

private:
    QString m_secret;
    bool m_refuses = false;
    std::unique_ptr<QSslServer> m_server;
    int m_failedHandshakes = 0;
};
