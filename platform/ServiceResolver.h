#pragma once

// Resolves one DNS-SD service known by its instance name, type and domain to its addresses and port,
// once, over the system's avahi-daemon. Unlike the browser it may live on any thread that runs an
// event loop: its descriptors, timers and callbacks all stay on the thread that created it.

#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class ServiceResolver {
public:
    struct Found {
        // Its IPv4 address first, then its IPv6 one when that is known by then; a link-local IPv6
        // address carries its interface as scope. A host may listen on only one of them.
        QList<QHostAddress> addresses;
        quint16 port = 0;
    };

    ServiceResolver(const QString &name, const QString &type, const QString &domain);
    // Stops resolving; nothing is delivered afterwards.
    ~ServiceResolver();
    ServiceResolver(const ServiceResolver &) = delete;
    ServiceResolver &operator=(const ServiceResolver &) = delete;

    // Exactly one of the two runs, once, on the creating thread, never from inside start(); the
    // owner may destroy the resolver from inside it.
    std::function<void(const Found &)> onFound;
    // No daemon, a broken bus, or the daemon gave up on the name; the text says why.
    std::function<void(const QString &)> onFailure;

    // Starts resolving; does nothing the second time.
    void start();

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};
