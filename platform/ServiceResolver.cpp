#include "platform/ServiceResolver.h"

#include "platform/AvahiConvert.h"
#include "platform/AvahiDaemon.h"

#include <QObject>

#include <optional>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>

struct ServiceResolver::Impl {
    // One resolver per address family: the daemon answers each with the first address record it
    // sees, so a single one names the IPv4 or the IPv6 address by chance.
    struct Family {
        AvahiServiceResolver *resolver = nullptr;
        bool pending = true;
        std::optional<QHostAddress> address;
        quint16 port = 0;
        QString failure;
    };

    ServiceResolver *owner = nullptr;   // none once the resolver is destroyed
    QByteArray name, type, domain;
    std::weak_ptr<Impl> self;
    QObject context;   // on the creating thread: where posted steps run
    bool started = false;
    bool settled = false;   // an outcome is on its way; later avahi events are ignored
    AvahiDaemon daemon;
    Family families[2];   // IPv4, IPv6

    ~Impl() { teardown(); }

    void teardown()
    {
        for (Family &family : families) {
            if (family.resolver)
                avahi_service_resolver_free(family.resolver);
            family.resolver = nullptr;
        }
        daemon.close();
    }

    // The outcome reaches the owner on a later turn of the loop: avahi objects are never freed, and
    // the owner never called, from inside an avahi callback or from inside start().
    void settle(std::function<void(ServiceResolver &)> deliver)
    {
        if (settled)
            return;
        settled = true;
        QMetaObject::invokeMethod(
            &context,
            [weak = self, deliver = std::move(deliver)] {
                const std::shared_ptr<Impl> impl = weak.lock();
                if (!impl)
                    return;
                impl->teardown();
                if (impl->owner)
                    deliver(*impl->owner);   // the owner may destroy the resolver in here
            },
            Qt::QueuedConnection);
    }

    void fail(const QString &reason)
    {
        settle([reason](ServiceResolver &owner) {
            if (owner.onFailure)
                owner.onFailure(reason);
        });
    }

    // The IPv4 address decides: found, it goes at once with whatever IPv6 address is known; given up
    // on, the IPv6 one serves alone once it is known.
    void decide()
    {
        const Family &v4 = families[0], &v6 = families[1];
        if (v4.pending || (!v4.address && v6.pending))
            return;
        Found found;
        for (const Family *family : {&v4, &v6})
            if (family->address) {
                found.addresses << *family->address;
                if (!found.port)
                    found.port = family->port;
            }
        if (found.addresses.isEmpty()) {
            fail(v4.failure);
            return;
        }
        settle([found](ServiceResolver &owner) {
            if (owner.onFound)
                owner.onFound(found);
        });
    }

    void start()
    {
        QString error;
        if (!daemon.open([this](const QString &reason) { fail(reason); }, &error)) {
            fail(error);
            return;
        }
        const AvahiProtocol protocols[2] = {AVAHI_PROTO_INET, AVAHI_PROTO_INET6};
        for (int i = 0; i < 2; ++i) {
            families[i].resolver = avahi_service_resolver_new(daemon.client(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                              name.constData(), type.constData(), domain.constData(),
                                                              protocols[i], AvahiLookupFlags(0), &Impl::resolverEvent, this);
            if (!families[i].resolver) {
                fail(daemon.lastError());
                return;
            }
        }
    }

    static void resolverEvent(AvahiServiceResolver *resolver, AvahiIfIndex interface, AvahiProtocol,
                              AvahiResolverEvent event, const char *, const char *, const char *, const char *,
                              const AvahiAddress *address, uint16_t port, AvahiStringList *, AvahiLookupResultFlags,
                              void *userdata)
    {
        auto *impl = static_cast<Impl *>(userdata);
        Family *family = resolver == impl->families[0].resolver ? &impl->families[0]
            : resolver == impl->families[1].resolver            ? &impl->families[1]
                                                                : nullptr;
        if (impl->settled || !family || !family->pending)
            return;
        family->pending = false;
        if (event == AVAHI_RESOLVER_FOUND && address) {
            family->address = AvahiConvert::hostAddress(*address, interface);
            family->port = port;
        } else {
            family->failure =
                QString::fromUtf8(avahi_strerror(avahi_client_errno(avahi_service_resolver_get_client(resolver))));
        }
        impl->decide();
    }
};

ServiceResolver::ServiceResolver(const QString &name, const QString &type, const QString &domain)
    : m_impl(std::make_shared<Impl>())
{
    m_impl->owner = this;
    m_impl->self = m_impl;
    m_impl->name = name.toUtf8();
    m_impl->type = type.toUtf8();
    m_impl->domain = domain.toUtf8();
}

ServiceResolver::~ServiceResolver()
{
    m_impl->owner = nullptr;
}

void ServiceResolver::start()
{
    if (m_impl->started)
        return;
    m_impl->started = true;
    m_impl->start();
}
