#pragma once

// Desktop hosts announced over DNS-SD: the browser itself (replaced a little later when it fails,
// while it is still wanted), the set it last delivered, and what that set says: where each paired
// computer is announced, and which hosts nearby are not paired.

#include "Kelvor/client/ClientContext.h"
#include "Kelvor/client/ClientTypes.h"
#include "Kelvor/core/LinkSupport.h"
#include "Kelvor/core/Links.h"
#include "Kelvor/core/PairedComputers.h"
#include "platform/ServiceBrowser.h"

#include <QList>
#include <QSet>

#include <map>
#include <memory>
#include <vector>

// The DNS-SD service type desktop hosts announce themselves under.
inline const QString computerServiceType = QStringLiteral("_kelvor._tcp");

class ComputerBrowser : public std::enable_shared_from_this<ComputerBrowser> {
public:
    static constexpr double restartDelay = 2.0;   // a failed browser is replaced this long after

    explicit ComputerBrowser(ClientContext context);
    ComputerBrowser(const ComputerBrowser &) = delete;
    ComputerBrowser &operator=(const ComputerBrowser &) = delete;

    // Every set the browser delivers; set once by the owner, which it holds weakly.
    std::function<void(const QList<ServiceBrowser::Result> &)> onResults;

    // Browses from now on, until stop.
    void start();
    // Stops browsing (a pending replacement starts nothing) and forgets where computers were announced.
    void stop();
    // The browser failed: it goes now, and a new one starts restartDelay later if still wanted.
    void restart();

    // Takes a delivered set in: each paired computer's announcement (a later one of a host wins).
    void update(const QList<ServiceBrowser::Result> &results, const std::vector<Computer> &paired);
    // The paired computers announced now.
    QSet<QString> nearby() const;
    // Hosts of the last set that are not among the paired, by name without regard to case.
    std::vector<NearbyComputer> unpaired(const std::vector<Computer> &paired) const;

    ServiceBrowser *browser() const { return m_browser.get(); }
    const std::map<QString, LinkEndpoint> &endpoints() const { return m_endpoints; }
    std::optional<LinkEndpoint> endpoint(const QString &computerID) const;

private:
    void open();

    ClientContext m_context;
    bool m_wanted = false;
    std::unique_ptr<ServiceBrowser> m_browser;
    std::map<QString, LinkEndpoint> m_endpoints;   // computer id -> the service announcing it
    QList<ServiceBrowser::Result> m_lastResults;
};
