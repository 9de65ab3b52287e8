#include "Kelvor/app/AppsView.h"

#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/Assign.h"
#include "Kelvor/core/Settings.h"
#include "Kelvor/core/TextRules.h"
#include "platform/Haptics.h"
#include "platform/KeyedRows.h"

namespace {

const RowRoles<AppTile> &tileRoles()
{
    static const RowRoles<AppTile> roles{
        {"bundleID", [](const AppTile &tile) { return tile.app.bundleID; }},
        {"name", [](const AppTile &tile) { return tile.app.name; }},
    };
    return roles;
}

} // namespace

QString AppTile::favoriteLabel() const
{
    return isFavorite ? u"Scoate din favorite"_qs : u"Adaugă la favorite"_qs;
}

QString AppTile::favoriteSymbol() const
{
    return isFavorite ? u"star.slash"_qs : u"star"_qs;
}

// ---- decisions --------------------------------------------------------------------------------

std::vector<MacApp> AppsView::filtered(const std::vector<MacApp> &apps, const QString &search)
{
    const QString query = TextRules::trimmedSearchBlanks(search);
    if (query.isEmpty())
        return apps;
    const QString wanted = TextRules::foldedForSearch(query);
    std::vector<MacApp> kept;
    for (const MacApp &app : apps)
        if (TextRules::foldedForSearch(app.name).contains(wanted))
            kept.push_back(app);
    return kept;
}

std::vector<MacApp> AppsView::favorites(const std::vector<MacApp> &apps, const QStringList &favoriteIDs)
{
    std::vector<MacApp> out;
    for (const QString &id : favoriteIDs) {
        const auto found = std::find_if(apps.begin(), apps.end(), [&](const MacApp &app) { return app.bundleID == id; });
        if (found != apps.end())
            out.push_back(*found);
    }
    return out;
}

QString AppsView::tileComputerID(const std::vector<Computer> &computers, const std::optional<QString> &selectedID)
{
    for (const Computer &computer : computers)
        if (computer.id == selectedID)
            return computer.id;
    return {};
}

AppsView::Placeholder AppsView::placeholder(bool appsEmpty, bool loading, bool filteredEmpty)
{
    if (appsEmpty)
        return loading ? Placeholder::loading : Placeholder::empty;
    return filteredEmpty ? Placeholder::noResults : Placeholder::none;
}

QString AppsView::emptyDescription(bool connected)
{
    return connected ? u"Cere lista de la calculator."_qs : u"Conectează-te la calculator ca să-i vezi aplicațiile."_qs;
}

QString AppsView::noResultsTitle(const QString &search)
{
    return u"Niciun rezultat pentru „"_qs + search + u"”"_qs;
}

QString AppsView::resultsTitle(const QString &search)
{
    // The search as typed: a search of blanks alone lists everything, under "Rezultate".
    return search.isEmpty() ? u"Toate aplicațiile"_qs : u"Rezultate"_qs;
}

// ---- the sheet --------------------------------------------------------------------------------

AppsView::AppsView(RemoteClient &client, QObject *parent)
    : QObject(parent), m_client(&client), m_favoriteTiles(tileRoles().makeModel(this)),
      m_resultTiles(tileRoles().makeModel(this))
{
    // First of all that follows these: the grids hold their rows before anything reads them.
    connect(this, &AppsView::contentChanged, this, &AppsView::showFavorites);
    connect(this, &AppsView::resultsChanged, this, &AppsView::showResults);
    haptic = [](const HapticRequest &request) { Haptics::shared().play(request); };
    for (auto signal : {&RemoteClient::favoriteAppsChanged, &RemoteClient::stateChanged,
                        &RemoteClient::computersChanged, &RemoteClient::selectedIDChanged})
        connect(&client, signal, this, &AppsView::contentChanged);
    connect(&client, &RemoteClient::appsChanged, this, &AppsView::listArrived);
    // An unchanged list is not announced as a change, but its icons may be new.
    connect(&client, &RemoteClient::appsLoadingChanged, this, &AppsView::listArrived);
    showFavorites();
    showResults();
}

void AppsView::listArrived()
{
    ++m_iconGeneration;
    emit iconGenerationChanged();
    emit resultsChanged();
    emit contentChanged();
}

void AppsView::appear()
{
    requestApps();
}

void AppsView::requestApps()
{
    if (m_client)
        m_client->requestApps();   // it asks only when connected to a computer with no request pending
}

void AppsView::open(const QString &bundleID)
{
    if (m_client)
        m_client->send(Msg::OpenApp{bundleID});
    AppLog::log(u"deschide aplicația "_qs + AppLog::escaped(bundleID), u"Kelvor/client/RemoteClient"_qs);
    ++m_opened;
    emit openedChanged();
    const bool feedback = Settings::hapticsSetting.read();
    if (feedback && haptic)
        haptic(HapticRequest::impact(HapticRequest::ImpactStyle::soft, openIntensity));
    close();
}

void AppsView::toggleFavorite(const QString &bundleID)
{
    if (m_client)
        m_client->toggleFavorite(bundleID);
}

void AppsView::close()
{
    if (dismiss)
        dismiss();
}

void AppsView::setSearch(const QString &text)
{
    if (!assign(m_search, text))
        return;
    emit searchChanged();
    emit resultsChanged();
    emit contentChanged();
}

bool AppsView::connected() const
{
    return m_client && std::holds_alternative<RemoteClient::Connected>(m_client->state());
}

bool AppsView::loading() const
{
    return m_client && m_client->appsLoading();
}

QString AppsView::computerID() const
{
    return m_client ? tileComputerID(m_client->computers(), m_client->selectedID()) : QString();
}

std::vector<AppTile> AppsView::tiles(const std::vector<MacApp> &apps) const
{
    const QString computer = computerID();
    const QStringList favoriteIDs = m_client ? m_client->favoriteApps() : QStringList();
    std::vector<AppTile> out;
    out.reserve(apps.size());
    for (const MacApp &app : apps)
        out.push_back({{app.name, app.bundleID, std::nullopt}, computer, favoriteIDs.contains(app.bundleID)});
    return out;
}

std::vector<AppTile> AppsView::favoriteAppTiles() const
{
    if (!m_client)
        return {};
    return tiles(favorites(m_client->apps(), m_client->favoriteApps()));
}

std::vector<AppTile> AppsView::resultAppTiles() const
{
    if (!m_client)
        return {};
    return tiles(filtered(m_client->apps(), m_search));
}

void AppsView::showFavorites()
{
    tileRoles().fill(*m_favoriteTiles, favoriteAppTiles());
}

void AppsView::showResults()
{
    tileRoles().fill(*m_resultTiles, resultAppTiles());
}

QAbstractListModel *AppsView::favoriteTileModel() const
{
    return m_favoriteTiles;
}

QAbstractListModel *AppsView::resultTileModel() const
{
    return m_resultTiles;
}

QStringList AppsView::favoriteApps() const
{
    return m_client ? m_client->favoriteApps() : QStringList();
}

bool AppsView::showsFavorites() const
{
    return m_search.isEmpty() && m_client && !favorites(m_client->apps(), m_client->favoriteApps()).empty();
}

bool AppsView::showsResults() const
{
    return m_client && !filtered(m_client->apps(), m_search).empty();
}

AppsView::Placeholder AppsView::placeholder() const
{
    if (!m_client)
        return Placeholder::empty;
    return placeholder(m_client->apps().empty(), m_client->appsLoading(), filtered(m_client->apps(), m_search).empty());
}

QString AppsView::placeholderName() const
{
    switch (placeholder()) {
    case Placeholder::none:
        return {};
    case Placeholder::loading:
        return u"loading"_qs;
    case Placeholder::empty:
        return u"empty"_qs;
    case Placeholder::noResults:
        return u"noResults"_qs;
    }
    return {};
}
