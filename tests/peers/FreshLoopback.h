#pragma once

// Peers on loopback addresses of their own (127.x.y.z), so that parallel tests never share a fixed port.

#include <QHostAddress>
#include <QRandomGenerator>

#include <memory>

namespace peers {

// A random 127.x.y.z, x from 1, so 127.0.0.x stays free for tests that pick an address themselves.
inline QHostAddress freshLoopbackAddress()
{
    auto *random = QRandomGenerator::global();
    return QHostAddress((127u << 24) | ((1 + random->bounded(250u)) << 16) | (random->bounded(256u) << 8)
                        | (1 + random->bounded(254u)));
}

// Makes a peer with options.listen set to a random 127.x.y.z (x from 1, so 127.0.0.x stays free for
// tests that pick an address themselves) until one listens; none after 100 tries.
template <typename Peer>
std::unique_ptr<Peer> listeningOnFreshLoopback(typename Peer::Options options)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        options.listen = freshLoopbackAddress();
        auto peer = std::make_unique<Peer>(options);
        if (peer->listen())
            return peer;
    }
    return nullptr;
}

} // namespace peers
