/*
 * Listens on a raw IPv4 socket and closes each accepted connection with a TCP reset, counting
 * them. A notifier on the event loop calls resetWaiting, or, with whenTold, connections stay in
 * the kernel's queue until the owner does.
 */
#include "peers/ResettingPort.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace peers {

ResettingPort::ResettingPort(const QHostAddress &address, quint16 port, Resets resets)
    : m_address(address)
    , m_port(port)
{
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(address.toIPv4Address());
    // Non-blocking, so that accept4 fails on an empty queue and ends the loop in resetWaiting
    // instead of hanging.
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (m_listener < 0 || ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || ::bind(m_listener, reinterpret_cast<const sockaddr *>(&where), sizeof where) != 0
        || ::listen(m_listener, 128) != 0) {
        if (m_listener >= 0)
            ::close(m_listener);
        // Whichever step failed, -1 makes isListening() false and leaves the destructor nothing to
        // close.
        m_listener = -1;
        return;
    }
    if (resets == Resets::whenTold)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(m_listener, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { resetWaiting(); });
}

ResettingPort::~ResettingPort()
{
    // The notifier goes before the descriptor it watches is closed.
    m_notifier.reset();
    if (m_listener >= 0)
        ::close(m_listener);
}

void ResettingPort::resetWaiting()
{
    for (;;) {
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return;
        ++m_connections;
        // A zero linger time makes close send a reset instead of a goodbye.
        const linger reset{1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(connection);
    }
}

} // namespace peers
