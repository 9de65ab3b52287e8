#include "platform/ServiceBrowser.h"

#include "platform/AvahiConvert.h"
#include "platform/AvahiDaemon.h"
#include "platform/MainQueue.h"

#include <QCoreApplication>
#include <QThread>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>

#include <map>
#include <tuple>

namespace {

// A service on one interface; its IPv4 and IPv6 announcements fold into one result.
struct Key {
    int interfaceIndex = 0;
    QString name, type, domain;
    bool operator<(const Key &o) const
    {
        return std::tie(name, type, domain, interfaceIndex) < std::tie(o.name, o.type, o.domain, o.interfaceIndex);
    }
};

struct Resolved {
    QString hostName;
    QHostAddress address;
    quint16 port = 0;
    QList<QByteArray> txt;
};

// One announcement (interface, protocol) and the resolver that follows it. The resolver stays
// open: avahi then reports every later change of the service's address, port or TXT. It names a
// single address, so the host's address records are browsed too: a host with several addresses on
// one interface is reachable at any of them, and the owner may try each. Those records only add to
// a service already resolved, and arrive as changes: the daemon need not ever say that it has told
// all it knows of them (it stays silent when it folds our question into one already asked).
struct Resolution {
    AvahiServiceResolver *resolver = nullptr;
    bool pending = true;
    std::optional<Resolved> resolved;

    QString recordsHost; // the host name whose address records are browsed
    struct Records {
        AvahiRecordBrowser *browser = nullptr;
        QList<QHostAddress> addresses;
    };
    Records records[2]; // A and AAAA

    void freeRecords()
    {
        for (auto &r : records) {
            if (r.browser)
                avahi_record_browser_free(r.browser);
            r = {};
        }
        recordsHost.clear();
    }
    void free()
    {
        freeRecords();
        if (resolver)
            avahi_service_resolver_free(resolver);
        resolver = nullptr;
    }
};

using Entry = std::map<AvahiProtocol, Resolution>; // IPv4 before IPv6

// The daemon says it has told all it knows about a second after it asked the network, but says
// nothing when it folded our question into the same one asked for another program just before:
// the first set then comes this long after the start.
constexpr double allForNowLimit = 2.0;

} // namespace

struct ServiceBrowser::Impl {
    enum class Phase { idle, browsing, failed };

    ServiceBrowser *owner = nullptr; // none once the browser is destroyed
    QString type;
    std::weak_ptr<Impl> self;

    Phase phase = Phase::idle;
    quint64 generation = 0; // bumped by start and cancel, so posted work of an older run is dropped
    AvahiDaemon daemon;
    AvahiServiceBrowser *browser = nullptr;
    std::map<Key, Entry> entries;
    bool allForNow = false;
    std::shared_ptr<MainQueue::WorkItem> allForNowLimitItem;
    bool delivered = false;
    bool deliveryPosted = false;
    QList<Result> lastDelivered;

    ~Impl() { teardown(); }

    void start()
    {
        Q_ASSERT(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread());
        if (phase == Phase::browsing)
            return;
        reset();
        phase = Phase::browsing;
        QString error;
        if (!daemon.open([this](const QString &reason) { fail(reason); }, &error)) {
            fail(error);
            return;
        }
        browser = avahi_service_browser_new(daemon.client(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.toUtf8().constData(),
                                            nullptr, AvahiLookupFlags(0), &Impl::browserEvent, this);
        if (!browser) {
            fail(daemon.lastError());
            return;
        }
        allForNowLimitItem = MainQueue::after(allForNowLimit, [weak = self, generation = generation] {
            const std::shared_ptr<Impl> impl = weak.lock();
            if (!impl || impl->generation != generation || impl->allForNow)
                return;
            impl->allForNow = true;
            impl->scheduleDelivery();
        });
    }

    void cancel()
    {
        reset();
        phase = Phase::idle;
    }

    void reset()
    {
        teardown();
        ++generation;
        allForNow = false;
        delivered = false;
        deliveryPosted = false;
        lastDelivered.clear();
    }

    void teardown()
    {
        if (allForNowLimitItem)
            allForNowLimitItem->cancel();
        allForNowLimitItem.reset();
        for (auto &[key, entry] : entries)
            for (auto &[protocol, resolution] : entry)
                resolution.free();
        entries.clear();
        if (browser)
            avahi_service_browser_free(browser);
        browser = nullptr;
        daemon.close();
    }

    // Runs the step on a later turn of the main loop, unless start, cancel or the end of the
    // browser came first. Avahi objects are never freed, and the owner never called, from inside
    // an avahi callback.
    template<typename Step>
    void post(Step step)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak = self, generation = generation, step] {
                const std::shared_ptr<Impl> impl = weak.lock();
                if (impl && impl->generation == generation)
                    step(*impl); // keeps impl alive even when the owner destroys the browser meanwhile
            },
            Qt::QueuedConnection);
    }

    void fail(const QString &reason)
    {
        if (phase != Phase::browsing)
            return;
        phase = Phase::failed;
        post([reason](Impl &impl) {
            impl.teardown();
            impl.deliveryPosted = false;
            if (auto callback = impl.owner ? impl.owner->onFailure : nullptr)
                callback(reason);
        });
    }

    void scheduleDelivery()
    {
        if (deliveryPosted || phase != Phase::browsing)
            return;
        deliveryPosted = true;
        post([](Impl &impl) {
            impl.deliveryPosted = false;
            impl.deliver();
        });
    }

    bool settled() const
    {
        if (!allForNow)
            return false;
        for (const auto &[key, entry] : entries)
            for (const auto &[protocol, resolution] : entry)
                if (resolution.pending)
                    return false;
        return true;
    }

    QList<Result> currentResults() const
    {
        QList<Result> results;
        for (const auto &[key, entry] : entries) {
            Result result;
            bool any = false;
            for (const auto &[protocol, resolution] : entry) {
                if (!resolution.resolved)
                    continue;
                const Resolved &r = *resolution.resolved;
                if (!any) {
                    any = true;
                    result.hostName = r.hostName;
                    result.port = r.port;
                    result.txt = r.txt;
                }
                if (!r.address.isNull() && !result.addresses.contains(r.address))
                    result.addresses << r.address;
            }
            // The address the resolver chose comes first, then the host's other addresses.
            for (const auto &[protocol, resolution] : entry)
                for (const auto &records : resolution.records)
                    for (const QHostAddress &address : records.addresses)
                        if (!result.addresses.contains(address))
                            result.addresses << address;
            if (!any)
                continue;
            result.name = key.name;
            result.type = key.type;
            result.domain = key.domain;
            result.interfaceIndex = key.interfaceIndex;
            result.interfaceName = AvahiConvert::interfaceName(key.interfaceIndex);
            results << result;
        }
        return results;
    }

    void deliver()
    {
        if (phase != Phase::browsing)
            return;
        // The first set waits until the daemon has told all it knows and every service it named is
        // resolved (or given up), so the owner does not see a host vanish and come back at start.
        if (!delivered && !settled())
            return;
        QList<Result> results = currentResults();
        if (delivered && results == lastDelivered)
            return;
        delivered = true;
        lastDelivered = results;
        if (auto callback = owner ? owner->onResults : nullptr)
            callback(results);
    }

    Resolution *findResolution(AvahiServiceResolver *resolver)
    {
        for (auto &[key, entry] : entries)
            for (auto &[protocol, resolution] : entry)
                if (resolution.resolver == resolver)
                    return &resolution;
        return nullptr;
    }

    Resolution::Records *findRecords(AvahiRecordBrowser *browser)
    {
        for (auto &[key, entry] : entries)
            for (auto &[protocol, resolution] : entry)
                for (auto &records : resolution.records)
                    if (records.browser == browser)
                        return &records;
        return nullptr;
    }

    void browseRecords(Resolution &resolution, AvahiIfIndex interface, AvahiProtocol protocol, const QString &host)
    {
        if (resolution.recordsHost == host)
            return;
        resolution.freeRecords();
        resolution.recordsHost = host;
        const QByteArray name = host.toUtf8();
        const uint16_t types[2] = {AVAHI_DNS_TYPE_A, AVAHI_DNS_TYPE_AAAA};
        for (int i = 0; i < 2; ++i) {
            auto &records = resolution.records[i];
            // Without it the resolver's own address still serves.
            records.browser = avahi_record_browser_new(daemon.client(), interface, protocol, name.constData(), AVAHI_DNS_CLASS_IN,
                                                       types[i], AvahiLookupFlags(0), &Impl::recordEvent, this);
        }
    }

    static void browserEvent(AvahiServiceBrowser *browser, AvahiIfIndex interface, AvahiProtocol protocol,
                             AvahiBrowserEvent event, const char *name, const char *type, const char *domain,
                             AvahiLookupResultFlags, void *userdata)
    {
        auto *impl = static_cast<Impl *>(userdata);
        if (impl->phase != Phase::browsing)
            return;
        AvahiClient *client = avahi_service_browser_get_client(browser);
        switch (event) {
        case AVAHI_BROWSER_NEW: {
            Entry &entry = impl->entries[Key{interface, QString::fromUtf8(name), QString::fromUtf8(type),
                                             QString::fromUtf8(domain)}];
            if (entry.count(protocol))
                return;
            AvahiServiceResolver *resolver = avahi_service_resolver_new(
                client, interface, protocol, name, type, domain, protocol, AvahiLookupFlags(0), &Impl::resolverEvent, impl);
            if (!resolver) {
                impl->fail(QString::fromUtf8(avahi_strerror(avahi_client_errno(client))));
                return;
            }
            entry[protocol].resolver = resolver;
            return;
        }
        case AVAHI_BROWSER_REMOVE: {
            const auto found = impl->entries.find(Key{interface, QString::fromUtf8(name), QString::fromUtf8(type),
                                                      QString::fromUtf8(domain)});
            if (found == impl->entries.end())
                return;
            const auto resolution = found->second.find(protocol);
            if (resolution == found->second.end())
                return;
            resolution->second.free();
            found->second.erase(resolution);
            if (found->second.empty())
                impl->entries.erase(found);
            impl->scheduleDelivery();
            return;
        }
        case AVAHI_BROWSER_ALL_FOR_NOW:
            impl->allForNow = true;
            impl->scheduleDelivery();
            return;
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
            return;
        case AVAHI_BROWSER_FAILURE:
            impl->fail(QString::fromUtf8(avahi_strerror(avahi_client_errno(client))));
            return;
        }
    }

    static void resolverEvent(AvahiServiceResolver *resolver, AvahiIfIndex interface, AvahiProtocol protocol,
                              AvahiResolverEvent event, const char *, const char *, const char *, const char *hostName,
                              const AvahiAddress *address, uint16_t port, AvahiStringList *txt, AvahiLookupResultFlags,
                              void *userdata)
    {
        auto *impl = static_cast<Impl *>(userdata);
        if (impl->phase != Phase::browsing)
            return;
        Resolution *resolution = impl->findResolution(resolver);
        if (!resolution)
            return;
        resolution->pending = false;
        // A failed resolution (a time-out) keeps what an earlier one found; the resolver stays open
        // and reports the service as soon as its records turn up.
        if (event == AVAHI_RESOLVER_FOUND) {
            Resolved resolved;
            resolved.hostName = QString::fromUtf8(hostName);
            if (address)
                resolved.address = AvahiConvert::hostAddress(*address, interface);
            resolved.port = port;
            resolved.txt = AvahiConvert::txtStrings(txt);
            resolution->resolved = std::move(resolved);
            impl->browseRecords(*resolution, interface, protocol, QString::fromUtf8(hostName));
        }
        impl->scheduleDelivery();
    }

    static void recordEvent(AvahiRecordBrowser *browser, AvahiIfIndex interface, AvahiProtocol, AvahiBrowserEvent event,
                            const char *, uint16_t, uint16_t, const void *rdata, size_t size, AvahiLookupResultFlags,
                            void *userdata)
    {
        auto *impl = static_cast<Impl *>(userdata);
        if (impl->phase != Phase::browsing)
            return;
        Resolution::Records *records = impl->findRecords(browser);
        if (!records)
            return;
        switch (event) {
        case AVAHI_BROWSER_NEW:
            if (const auto address = AvahiConvert::recordAddress(rdata, size, interface);
                address && !records->addresses.contains(*address))
                records->addresses << *address;
            break;
        case AVAHI_BROWSER_REMOVE:
            if (const auto address = AvahiConvert::recordAddress(rdata, size, interface))
                records->addresses.removeAll(*address);
            break;
        case AVAHI_BROWSER_ALL_FOR_NOW:
        case AVAHI_BROWSER_FAILURE: // the addresses found so far, and the resolver's, still serve
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
            return;
        }
        impl->scheduleDelivery();
    }
};

std::optional<QByteArray> ServiceBrowser::Result::txtValue(QByteArrayView key) const
{
    for (const QByteArray &entry : txt) {
        const qsizetype equals = entry.indexOf('=');
        const QByteArrayView entryKey = equals < 0 ? QByteArrayView(entry) : QByteArrayView(entry).first(equals);
        // A string without a key is malformed and skipped; only the first string of a key counts.
        if (entryKey.isEmpty() || qstrnicmp(entryKey.data(), entryKey.size(), key.data(), key.size()) != 0)
            continue;
        if (equals < 0)
            return std::nullopt;
        return entry.mid(equals + 1);
    }
    return std::nullopt;
}

std::optional<QString> ServiceBrowser::Result::txtText(QByteArrayView key) const
{
    if (const auto value = txtValue(key))
        return QString::fromUtf8(*value);
    return std::nullopt;
}

ServiceBrowser::ServiceBrowser(const QString &type) : m_impl(std::make_shared<Impl>())
{
    m_impl->owner = this;
    m_impl->type = type;
    m_impl->self = m_impl;
}

ServiceBrowser::~ServiceBrowser()
{
    m_impl->owner = nullptr;
    m_impl->cancel();
}

void ServiceBrowser::start()
{
    m_impl->start();
}

void ServiceBrowser::cancel()
{
    m_impl->cancel();
}
