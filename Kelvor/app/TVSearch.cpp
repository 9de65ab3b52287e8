/*
 * Puts the client's TV discovery behind the search interface: its change signal is passed on, its
 * list is read afresh on each call, and brand detection goes straight to TVDiscovery.
 */
#include "Kelvor/app/TVSearch.h"

#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/tv/TVDiscovery.h"

DiscoveryTVSearch::DiscoveryTVSearch(RemoteClient &client, QObject *parent) : TVSearch(parent), m_client(&client)
{
    connect(&client, &RemoteClient::foundTVsChanged, this, &TVSearch::foundChanged);
}

std::vector<FoundTV> DiscoveryTVSearch::found() const
{
    return m_client ? m_client->foundTVs() : std::vector<FoundTV>{};
}

void DiscoveryTVSearch::detectTVBrand(const QString &host, std::function<void(std::optional<TVBrand>)> completion)
{
    TVDiscovery::detectTVBrand(host, std::move(completion));
}
