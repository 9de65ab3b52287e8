#pragma once

// Every address of 127.0.0.0/8 is local, so a peer that needs fixed ports (the motion port, a TV's
// ports) takes an address of its own and parallel tests never collide.

#include <QHostAddress>
#include <QRandomGenerator>

#include <memory>

inline QHostAddress randomLoopbackAddress()
{
    auto *random = QRandomGenerator::global();
    return QHostAddress((127u << 24) | ((1 + random->bounded(250u)) << 16) | (random->bounded(256u) << 8)
                        | (1 + random->bounded(254u)));
}

// A peer made from options with a "listen" address, listening on a fresh loopback address;
// none when a hundred addresses were all taken.
template <typename Peer>
std::unique_ptr<Peer> listeningOnFreshLoopback(typename Peer::Options options)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        options.listen = randomLoopbackAddress();
        auto peer = std::make_unique<Peer>(options);
        if (peer->listen())
            return peer;
    }
    return nullptr;
}
