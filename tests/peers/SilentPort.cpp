/*
 * Makes an IPv4 port on which connection attempts hang, by filling a listener's queue with one
 * connection of its own. If a step fails its socket becomes -1, which isSilent reports.
 */
#include "peers/SilentPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace peers {

SilentPort::SilentPort(const QHostAddress &address, quint16 port)
{
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(address.toIPv4Address());
    const auto *target = reinterpret_cast<const sockaddr *>(&where);

    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // A backlog of 0 holds one connection that is never accepted; every later SYN is dropped.
    if (m_listener < 0 || ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || ::bind(m_listener, target, sizeof where) != 0 || ::listen(m_listener, 0) != 0) {
        if (m_listener >= 0)
            ::close(m_listener);
        m_listener = -1;
        return;
    }
    // The kernel completes this handshake without an accept, so the blocking connect returns. It
    // must come after listen, or it would be refused.
    m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_filler >= 0 && ::connect(m_filler, target, sizeof where) != 0) {
        ::close(m_filler);
        m_filler = -1;
    }
}

SilentPort::~SilentPort()
{
    if (m_filler >= 0)
        ::close(m_filler);
    if (m_listener >= 0)
        ::close(m_listener);
}

} // namespace peers
