#include "Kelvor/app/TVSearch.h"

#include "Kelvor/tv/TVDiscovery.h"

DiscoveryTVSearch::DiscoveryTVSearch(TVDiscovery &discovery, QObject *parent)
    : TVSearch(parent), m_discovery(&discovery)
{
    connect(&discovery, &TVDiscovery::foundChanged, this, &TVSearch::foundChanged);
}

std::vector<FoundTV> DiscoveryTVSearch::found() const
{
    return m_discovery ? m_discovery->found() : std::vector<FoundTV>{};
}

void DiscoveryTVSearch::detectTVBrand(const QString &host, std::function<void(std::optional<TVBrand>)> completion)
{
    TVDiscovery::detectTVBrand(host, std::move(completion));
}
