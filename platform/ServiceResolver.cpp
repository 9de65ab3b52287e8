#include "platform/ServiceResolver.h"

#include "platform/AvahiConvert.h"
#include "platform/AvahiDaemon.h"

#include <QObject>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>

struct ServiceResolver::Impl {
    ServiceResolver *owner = nullptr;   // none once the resolver is destroyed
    QByteArray name, type, domain;
    std::weak_ptr<Impl> self;
    QObject context;   // on the creating thread: where posted steps run
    bool started = false;
    bool settled = false;   // an outcome is on its way; later avahi events are ignored
    AvahiDaemon daemon;
    AvahiServiceResolver *resolver = nullptr;

    ~Impl() { teardown(); }

    void teardown()
    {
        if (resolver)
            avahi_service_resolver_free(resolver);
        resolver = nullptr;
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

    void start()
    {
        QString error;
        if (!daemon.open([this](const QString &reason) { fail(reason); }, &error)) {
            fail(error);
            return;
        }
        resolver = avahi_service_resolver_new(daemon.client(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, name.constData(),
                                              type.constData(), domain.constData(), AVAHI_PROTO_UNSPEC,
                                              AvahiLookupFlags(0), &Impl::resolverEvent, this);
        if (!resolver)
            fail(daemon.lastError());
    }

    static void resolverEvent(AvahiServiceResolver *resolver, AvahiIfIndex interface, AvahiProtocol,
                              AvahiResolverEvent event, const char *, const char *, const char *, const char *,
                              const AvahiAddress *address, uint16_t port, AvahiStringList *, AvahiLookupResultFlags,
                              void *userdata)
    {
        auto *impl = static_cast<Impl *>(userdata);
        if (event != AVAHI_RESOLVER_FOUND || !address) {
            impl->fail(QString::fromUtf8(avahi_strerror(avahi_client_errno(avahi_service_resolver_get_client(resolver)))));
            return;
        }
        const Found found{AvahiConvert::hostAddress(*address, interface), port};
        impl->settle([found](ServiceResolver &owner) {
            if (owner.onFound)
                owner.onFound(found);
        });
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
