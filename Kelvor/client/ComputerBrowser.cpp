/*
 * Keeps one service browser running while it is wanted and turns the sets it delivers into lookups
 * for paired and unpaired hosts. A delivered set is only logged and handed to onResults; the
 * lookups change when update is called with a set and the paired computers. Endpoints are fixed at
 * that call, while unpaired filters the last set again with the list it is given, so a change in
 * pairing shows there at once but in the endpoints only after the next update.
 */
#include "Kelvor/client/ComputerBrowser.h"

#include <QCollator>
#include <QStringList>

#include <algorithm>

namespace {

// The host's pairing id from its announcement; an empty value names nobody.
std::optional<QString> announcedID(const ServiceBrowser::Result &result)
{
    auto id = result.txtText("id");
    if (!id || id->isEmpty())
        return std::nullopt;
    return id;
}

bool isPaired(const std::vector<Computer> &paired, const QString &id)
{
    return std::any_of(paired.begin(), paired.end(), [&](const Computer &computer) { return computer.id == id; });
}

// Where the "bonjour" link dials: the address the resolver found (the browser puts it first),
// else the announced host name.
LinkEndpoint bonjourEndpoint(const ServiceBrowser::Result &result)
{
    const QString host = result.addresses.isEmpty() ? result.hostName : result.addresses.first().toString();
    return {host, result.port};
}

// A service as the log shows it: name, type and domain, and the interface it was seen on.
QString describeResults(const QList<ServiceBrowser::Result> &results)
{
    QStringList items;
    // An interface without a name is shown by its index, so index 4 ends the item in "@4".
    for (const auto &result : results)
        items << result.name + u'.' + result.type + u'.' + result.domain + u'@'
                     + (result.interfaceName.isEmpty() ? QString::number(result.interfaceIndex) : result.interfaceName);
    return u'[' + items.join(u", "_qs) + u']';
}

} // namespace

ComputerBrowser::ComputerBrowser(ClientContext context) : m_context(std::move(context)) {}

void ComputerBrowser::start()
{
    m_wanted = true;
    open();
}

void ComputerBrowser::open()
{
    auto browser = std::make_unique<ServiceBrowser>(computerServiceType);
    // The callbacks belong to the browser and the browser to this object, so a strong pointer here
    // would be a cycle that keeps both alive. The context is copied into them so that logging
    // needs no live owner.
    const std::weak_ptr<ComputerBrowser> self = weak_from_this();
    browser->onResults = [self, context = m_context](const QList<ServiceBrowser::Result> &results) {
        context.log(u"bonjour results "_qs + describeResults(results));
        if (auto browser = self.lock(); browser && browser->onResults)
            browser->onResults(results);
    };
    browser->onFailure = [self, context = m_context](const QString &reason) {
        context.log(u"browser failed("_qs + reason + u')');
        if (auto browser = self.lock())
            browser->restart();
    };
    browser->start();
    m_browser = std::move(browser);
}

void ComputerBrowser::stop()
{
    m_wanted = false;
    m_browser.reset();
    m_endpoints.clear();
}

void ComputerBrowser::restart()
{
    m_browser.reset();
    const std::weak_ptr<ComputerBrowser> self = weak_from_this();
    // The work item is not kept, so stop cannot cancel it; m_wanted, read when the delay ends,
    // decides whether a browser opens.
    m_context.after(restartDelay, [self] {
        if (auto browser = self.lock(); browser && browser->m_wanted)
            browser->open();
    });
}

void ComputerBrowser::update(const QList<ServiceBrowser::Result> &results, const std::vector<Computer> &paired)
{
    m_lastResults = results;
    std::map<QString, LinkEndpoint> endpoints;
    for (const auto &result : results) {
        if (const auto id = announcedID(result); id && isPaired(paired, *id))
            endpoints[*id] = bonjourEndpoint(result);   // a later announcement of the same host wins
    }
    // Replacing the whole map drops computers that the new set no longer announces.
    m_endpoints = std::move(endpoints);
}

QSet<QString> ComputerBrowser::nearby() const
{
    QSet<QString> ids;
    for (const auto &[id, endpoint] : m_endpoints)
        ids.insert(id);
    return ids;
}

std::vector<NearbyComputer> ComputerBrowser::unpaired(const std::vector<Computer> &paired) const
{
    std::vector<NearbyComputer> list;
    for (const auto &result : m_lastResults) {
        const auto id = announcedID(result);
        if (!id || isPaired(paired, *id))
            continue;
        // A platform that is none of ours, or none at all, counts as a Mac.
        const auto platform = hostPlatformFromRaw(result.txtText("platform").value_or(QString()));
        list.push_back({*id, result.name, platform.value_or(HostPlatform::mac)});
    }
    // Names that differ only in case compare equal, and the stable sort then leaves them in the
    // order of the set.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(list.begin(), list.end(), [&](const NearbyComputer &a, const NearbyComputer &b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return list;
}

std::optional<LinkEndpoint> ComputerBrowser::endpoint(const QString &computerID) const
{
    const auto found = m_endpoints.find(computerID);
    // The endpoint is returned as a copy, so it stays valid when a later update or stop changes
    // the map.
    return found == m_endpoints.end() ? std::nullopt : std::optional(found->second);
}
