#pragma once

// A port that accepts every connection and resets it at once (SO_LINGER 0, then close), as a TV whose
// service is broken can. It runs on this thread's event loop, so in a test the reset lands before
// the client on the same loop looks at its connection. It counts the connections it accepted.
// A port made to reset only when told leaves the connections waiting until resetWaiting().

#include <QHostAddress>

#include <memory>

class QSocketNotifier;

namespace peers {

class ResettingPort {
public:
    enum class Resets { atOnce, whenTold };
    ResettingPort(const QHostAddress &address, quint16 port, Resets resets = Resets::atOnce);
    ~ResettingPort();
    ResettingPort(const ResettingPort &) = delete;
    ResettingPort &operator=(const ResettingPort &) = delete;

    bool isListening() const { return m_listener >= 0; }
    QHostAddress address() const { return m_address; }
    quint16 port() const { return m_port; }
    // Connections accepted (and reset) so far.
    int connections() const { return m_connections; }
    // Accepts and resets the connections waiting now.
    void resetWaiting();

private:
    QHostAddress m_address;
    quint16 m_port;
    int m_listener = -1;
    int m_connections = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;   // none when told
};

} // namespace peers
