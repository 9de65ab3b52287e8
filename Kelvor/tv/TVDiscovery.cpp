#include "Kelvor/tv/TVDiscovery.h"

#include "Kelvor/core/Assign.h"
#include "Kelvor/core/Names.h"
#include "Kelvor/tv/SamsungProbe.h"

#include "platform/ConnectGuard.h"
#include "platform/MainQueue.h"

#include <QCollator>
#include <QCoreApplication>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>

namespace {

// Runs the work on a later turn of the main loop, so a completion never runs inside its caller.
void later(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

// A probe that ends once, whichever of its events comes first: it then releases its socket or
// reply and cancels its time-out.
template<typename Result>
struct Probe {
    std::function<void(Result)> completion;
    std::shared_ptr<MainQueue::WorkItem> timeout;
    QPointer<QTcpSocket> connection;
    bool done = false;

    void finish(Result result)
    {
        if (done)
            return;
        done = true;
        if (timeout)
            timeout->cancel();
        if (connection) {
            QObject::disconnect(connection, nullptr, nullptr, nullptr);
            connection->abort();
            connection->deleteLater();
        }
        later([completion = std::move(completion), result] { completion(result); });
    }
};

} // namespace

TVDiscovery::TVDiscovery(QObject *parent) : QObject(parent) {}

TVDiscovery::~TVDiscovery() = default;

void TVDiscovery::start()
{
    if (!m_browsers.empty())
        return;
    for (const QString &type : {androidTVServiceType, airPlayServiceType}) {
        auto browser = std::make_unique<ServiceBrowser>(type);
        browser->onResults = [self = QPointer<TVDiscovery>(this), type](const QList<ServiceBrowser::Result> &results) {
            if (self)
                self->handleResults(results, type);
        };
        // A failed browser stays as it is until the next stop; the other one goes on.
        browser->start();
        m_browsers.push_back(std::move(browser));
    }
}

void TVDiscovery::stop()
{
    m_browsers.clear();
    m_latest.clear();
    m_waiting = false;
}

void TVDiscovery::handleResults(const QList<ServiceBrowser::Result> &results, const QString &type)
{
    m_latest[type] = results;
    // Results that disappear change nothing: a TV once found stays listed.
    for (const ServiceBrowser::Result &result : results)
        handleResult(result, type);
}

void TVDiscovery::handleResult(const ServiceBrowser::Result &result, const QString &type)
{
    if (result.name.isEmpty())
        return;
    const QString key = type + u'/' + result.name;
    if (m_probed.contains(key) || m_probing.contains(key))
        return;
    if (m_probing.size() >= maximumExaminations) {
        m_waiting = true;
        return;
    }
    m_probing.insert(key);

    std::optional<TVBrand> brand;
    if (type == androidTVServiceType) {
        brand = TVBrand::androidTV;
    } else if (const auto manufacturer = result.txtText("manufacturer")) {
        const QString value = manufacturer->toLower();
        if (value.contains(u"lg"))
            brand = TVBrand::lg;
        else if (value.contains(u"samsung"))
            brand = TVBrand::samsung;
        // An Apple device is no TV of ours: remembered, never probed.
        if (value.contains(u"apple")) {
            m_probing.remove(key);
            m_probed[key] = std::nullopt;
            return;
        }
    }

    const auto host = resolveEndpoint(result);
    if (!host) {
        // Examined again at the next change of the browser's set.
        m_probing.remove(key);
        return;
    }
    if (brand) {
        add(brand, key, result.name, *host);
        return;
    }
    probeSamsung(*host, [self = QPointer<TVDiscovery>(this), key, name = result.name, host = *host](auto found) {
        if (self)
            self->add(found, key, name, host);
    });
}

void TVDiscovery::add(std::optional<TVBrand> brand, const QString &key, const QString &name, const QString &host)
{
    m_probing.remove(key);
    if (!brand) {
        m_probed[key] = std::nullopt;
    } else {
        const FoundTV tv{Names::bounded(name, u"TV on the network"), *brand, host};
        m_probed[key] = tv;
        if (std::find(m_found.begin(), m_found.end(), tv) == m_found.end()) {
            // A TV whose service name changed replaces its old entry.
            FoundTVs list = m_found;
            std::erase_if(list, [&](const FoundTV &old) { return old.brand == tv.brand && old.host == tv.host; });
            setFound(list);
            list.push_back(tv);
            setFound(list);
            QCollator collator;
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            std::stable_sort(list.begin(), list.end(), [&](const FoundTV &a, const FoundTV &b) {
                return collator.compare(a.name, b.name) < 0;
            });
            setFound(list);
        }
    }
    resumeWaiting();
}

void TVDiscovery::resumeWaiting()
{
    if (!m_waiting || m_probing.size() >= maximumExaminations)
        return;
    m_waiting = false;
    const auto latest = m_latest;   // an examination that ends at once may come back here
    for (const auto &[type, results] : latest)
        for (const ServiceBrowser::Result &result : results)
            handleResult(result, type);
}

void TVDiscovery::setFound(const FoundTVs &found)
{
    if (assign(m_found, found))
        emit foundChanged();
}

std::optional<QString> TVDiscovery::resolveEndpoint(const ServiceBrowser::Result &result)
{
    // The browser has resolved the service already; an IPv4 address renders without a scope.
    for (const QHostAddress &address : result.addresses)
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address.toString();
    return std::nullopt;
}

void TVDiscovery::probePort(const QString &host, quint16 port, std::function<void(bool)> completion)
{
    auto probe = std::make_shared<Probe<bool>>();
    probe->completion = std::move(completion);
    auto *socket = new QTcpSocket;
    probe->connection = socket;
    QObject::connect(socket, &QAbstractSocket::connected, socket, [probe] { probe->finish(true); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [probe] { probe->finish(false); });
    probe->timeout = MainQueue::after(portTimeout, [probe] { probe->finish(false); });
    // A host that took the connection and reset it at once accepted it, however late this thread
    // looks: had it looked sooner, the connection would have read as ready.
    ConnectGuard::connectToHost(socket, host, port,
                                [probe](const ConnectGuard::Failure &failure) { probe->finish(failure.reached); });
}

void TVDiscovery::probeSamsung(const QString &host, Completion completion)
{
    const QUrl url(u"http://"_qs + host + u":"_qs + QString::number(samsungPort) + u"/api/v2/"_qs, QUrl::StrictMode);
    // The host text must be a host and nothing more: no path, user or port of its own.
    if (host.isEmpty() || !url.isValid() || url.host().compare(host, Qt::CaseInsensitive) != 0
        || url.port() != samsungPort) {
        later([completion = std::move(completion)] { completion(std::nullopt); });
        return;
    }

    auto probe = std::make_shared<Probe<QByteArray>>();
    probe->completion = [host, completion = std::move(completion)](const QByteArray &body) {
        if (SamsungProbe::namesSamsung(body)) {
            completion(TVBrand::samsung);
            return;
        }
        probePort(host, lgPort, [completion](bool accepted) {
            completion(accepted ? std::optional(TVBrand::lg) : std::nullopt);
        });
    };
    // One GET on a connection of its own; the answer is read up to the limit, and whatever status
    // or error ends it, what came after the headers is tested.
    auto *socket = new QTcpSocket;
    probe->connection = socket;
    auto answer = std::make_shared<QByteArray>();
    const QByteArray request = "GET " + url.path(QUrl::FullyEncoded).toLatin1() + " HTTP/1.1\r\nHost: "
        + url.authority(QUrl::FullyEncoded).toLatin1() + "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    QObject::connect(socket, &QAbstractSocket::connected, socket, [socket, request] { socket->write(request); });
    const auto read = [probe, socket, answer] {
        answer->append(socket->read(maximumAnswerSize - answer->size()));
        if (const auto body = SamsungProbe::completeBody(*answer))
            probe->finish(*body);
        else if (answer->size() >= maximumAnswerSize)
            probe->finish(SamsungProbe::bodyOf(*answer));
    };
    const auto ended = [probe, read, answer] {
        read();
        probe->finish(SamsungProbe::bodyOf(*answer));
    };
    QObject::connect(socket, &QIODevice::readyRead, socket, read);
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, ended);
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, ended);
    // A time-out, like an error before any answer, leaves nothing to test.
    probe->timeout = MainQueue::after(samsungTimeout, [probe] { probe->finish({}); });
    ConnectGuard::connectToHost(socket, url.host(), samsungPort, [ended](const ConnectGuard::Failure &) { ended(); });
}

void TVDiscovery::detectTVBrand(const QString &host, Completion completion)
{
    probePort(host, androidTVPort, [host, completion = std::move(completion)](bool accepted) {
        if (accepted)
            completion(TVBrand::androidTV);
        else
            probeSamsung(host, completion);
    });
}
