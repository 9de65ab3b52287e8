#pragma once

// Loopback addresses and ports for tests that run side by side on one machine.

#include <QHostAddress>

#include <memory>

namespace Loopback {

// A random address of 127.0.0.0/8 away from 127.0.0.1, where a test can bind fixed ports (a TV's
// well-known ports, say) without meeting a test that runs beside it.
QHostAddress freshAddress();

// A peer listening on a fresh address of its own (its options' listen is set); none when a hundred
// addresses were all taken.
template<typename Peer, typename Options>
std::unique_ptr<Peer> listenOnFreshAddress(Options options)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        options.listen = freshAddress();
        auto peer = std::make_unique<Peer>(options);
        if (peer->listen())
            return peer;
    }
    return nullptr;
}

// A port on the address that neither accepts nor refuses: its listener's queue is full, so a new
// connection's SYN is dropped and the connection hangs until the caller's time-out. Closed with the
// object.
class SilentPort {
public:
    SilentPort(const QHostAddress &address, quint16 port);
    ~SilentPort();
    SilentPort(const SilentPort &) = delete;
    SilentPort &operator=(const SilentPort &) = delete;

    bool isSilent() const { return m_listener >= 0 && m_filler >= 0; }

private:
    int m_listener = -1;
    int m_filler = -1;   // the one connection that fills the queue
};

} // namespace Loopback
