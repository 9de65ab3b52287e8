#pragma once

// A port that answers every connection with bytes that never end: at once (after TLS on a secure
// port), or after a proper answer to a web-socket upgrade request, some opening bytes and then a
// filler with no line break, up to a budget per connection. It runs on a thread of its own, so a
// client whose main thread stalls cannot slow it down, as a hostile device on the network would not.

#include "peers/TestWebSocketServer.h"

#include <QByteArray>
#include <QHostAddress>

#include <memory>
#include <optional>

namespace peers {

class FloodingPort {
public:
    struct Options {
        QHostAddress listen = QHostAddress::LocalHost;
        quint16 port = 0;                       // 0: any free port
        std::optional<TestIdentity> identity;   // TLS with this certificate when set
        bool upgrade = false;                   // answer the upgrade request properly first
        QByteArray opening;                     // sent before the filler
        qint64 budget = qint64(1) << 30;        // bytes of filler per connection
    };

    explicit FloodingPort(Options options);
    ~FloodingPort();
    FloodingPort(const FloodingPort &) = delete;
    FloodingPort &operator=(const FloodingPort &) = delete;

    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    // "ws://" or "wss://" with the address and port, path "/".
    QUrl url() const;

    // Connections accepted (past TLS on a secure port), and the bytes written to all of them.
    int connections() const;
    qint64 bytesSent() const;

    class Thread;

private:
    bool m_secure;
    QHostAddress m_address;
    quint16 m_port = 0;
    std::unique_ptr<Thread> m_thread;
};

} // namespace peers
