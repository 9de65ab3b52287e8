#pragma once

// Finds TV sets on the local network so that nobody has to type an address: browses the Android TV
// remote service and AirPlay over DNS-SD, tells each TV's brand from the service type, from the
// AirPlay manufacturer or else by probing the brands' well-known ports, and keeps every TV it found
// in a list sorted by name. The same probes tell the brand of a TV at a typed address.
// Main thread only; nothing here is logged.

#include "Kelvor/tv/FoundTV.h"
#include "platform/ServiceBrowser.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class TVDiscovery : public QObject {
    Q_OBJECT

public:
    using FoundTVs = std::vector<FoundTV>;

private:
    Q_PROPERTY(TVDiscovery::FoundTVs found READ found NOTIFY foundChanged)

public:
    static inline const QString androidTVServiceType = QStringLiteral("_androidtvremote2._tcp");
    static inline const QString airPlayServiceType = QStringLiteral("_airplay._tcp");

    static constexpr quint16 androidTVPort = 6466;   // the Android TV remote's pairing port
    static constexpr quint16 samsungPort = 8001;     // Samsung's HTTP service
    static constexpr quint16 lgPort = 3001;          // LG's secure SSAP port
    static constexpr double portTimeout = 2.0;
    static constexpr double samsungTimeout = 2.5;
    // The most services examined at once; a network announcing more waits its turn.
    static constexpr int maximumExaminations = 16;
    // The most of a Samsung answer that is read.
    static constexpr qint64 maximumAnswerSize = 64 * 1024;

    using Completion = std::function<void(std::optional<TVBrand>)>;

    explicit TVDiscovery(QObject *parent = nullptr);
    ~TVDiscovery() override;

    // Browses both service types; does nothing while browsing.
    void start();
    // Stops browsing. What was found and examined stays; examinations under way still finish.
    void stop();
    bool isBrowsing() const { return !m_browsers.empty(); }

    // The TVs found so far, sorted by name. It only grows or has entries replaced.
    const FoundTVs &found() const { return m_found; }
    // Every service (type "/" name) whose examination finished, with the TV it gave or none.
    const std::map<QString, std::optional<FoundTV>> &probed() const { return m_probed; }
    // Services whose examination is under way.
    const QSet<QString> &probing() const { return m_probing; }

    // A browser's whole current set, each time it changes: every service in it is examined.
    void handleResults(const QList<ServiceBrowser::Result> &results, const QString &type);
    // One service of such a set; each service is examined once for the life of this object, unless
    // it had no IPv4 address yet or had to wait for its turn.
    void handleResult(const ServiceBrowser::Result &result, const QString &type);
    // The end of an examination: the service gave a TV of that brand at host, or none.
    void add(std::optional<TVBrand> brand, const QString &key, const QString &name, const QString &host);

    // The service's IPv4 address as dotted text; none when it has none.
    static std::optional<QString> resolveEndpoint(const ServiceBrowser::Result &result);

    // The completions of these run once, on the main thread, never from inside the call.
    // Whether the port accepts a TCP connection within 2.0 s.
    static void probePort(const QString &host, quint16 port, std::function<void(bool)> completion);
    // samsung when the answer on port 8001 names the brand; else lg when port 3001 accepts; else none.
    static void probeSamsung(const QString &host, Completion completion);
    // androidTV when port 6466 accepts; else what probeSamsung says.
    static void detectTVBrand(const QString &host, Completion completion);

signals:
    void foundChanged();

private:
    void setFound(const FoundTVs &found);
    void resumeWaiting();

    FoundTVs m_found;
    std::vector<std::unique_ptr<ServiceBrowser>> m_browsers;
    std::map<QString, std::optional<FoundTV>> m_probed;   // never cleared
    QSet<QString> m_probing;
    std::map<QString, QList<ServiceBrowser::Result>> m_latest;   // each browser's last set
    bool m_waiting = false;   // a service was passed over because too many were being examined
};
