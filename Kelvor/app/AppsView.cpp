#include "Kelvor/app/AppsView.h"

#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/Assign.h"
#include "Kelvor/core/Settings.h"
#include "Kelvor/core/TextRules.h"
#include "platform/Haptics.h"
#include "platform/KeyedRows.h"

namespace {

const RowRoles<AppLine> &lineRoles()
{
    static const RowRoles<AppLine> roles{
        {"key", [](const AppLine &line) { return line.key; }},
        {"favorites", [](const AppLine &line) { return line.favorites; }},
        {"title", [](const AppLine &line) { return line.title; }},
        {"tiles", [](const AppLine &line) {
             QVariantList tiles;
             for (const MacApp &app : line.apps)
                 tiles << QVariantMap{{u"bundleID"_qs, app.bundleID}, {u"name"_qs, app.name}};
             return tiles;
         }},
    };
    return roles;
}

// A section's title, then its applications `columns` to a row.
void appendSection(std::vector<AppLine> &lines, const QString &key, bool favorites, const QString &title,
                   const std::vector<MacApp> &apps, int columns)
{
    lines.push_back({key, favorites, title, {}});
    const std::size_t perRow = std::size_t(std::max(columns, 1));
    for (std::size_t first = 0; first < apps.size(); first += perRow) {
        const auto from = apps.begin() + std::ptrdiff_t(first);
        const auto to = apps.begin() + std::ptrdiff_t(std::min(apps.size(), first + perRow));
        lines.push_back({key + u':' + QString::number(first / perRow), favorites, {}, {from, to}});
    }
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

std::vector<AppLine> AppsView::lines(const std::vector<MacApp> &favorites, const std::vector<MacApp> &results,
                                     const QString &search, int columns)
{
    std::vector<AppLine> out;
    if (search.isEmpty() && !favorites.empty())
        appendSection(out, u"favorites"_qs, true, u"Favorite"_qs, favorites, columns);
    if (!results.empty())
        appendSection(out, u"results"_qs, false, resultsTitle(search), results, columns);
    return out;
}

// ---- the sheet --------------------------------------------------------------------------------

AppsView::AppsView(RemoteClient &client, QObject *parent)
    : QObject(parent), m_client(&client), m_lines(lineRoles().makeModel(this))
{
    // First of all that follows it: the list holds its lines before anything reads them.
    connect(this, &AppsView::contentChanged, this, &AppsView::showLines);
    haptic = [](const HapticRequest &request) { Haptics::shared().play(request); };
    for (auto signal : {&RemoteClient::favoriteAppsChanged, &RemoteClient::stateChanged,
                        &RemoteClient::computersChanged, &RemoteClient::selectedIDChanged})
        connect(&client, signal, this, &AppsView::contentChanged);
    connect(&client, &RemoteClient::appsChanged, this, &AppsView::listArrived);
    // An unchanged list is not announced as a change, but its icons may be new.
    connect(&client, &RemoteClient::appsLoadingChanged, this, &AppsView::listArrived);
    showLines();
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

void AppsView::setColumns(int columns)
{
    if (!assign(m_columns, std::max(columns, 1)))
        return;
    emit columnsChanged();
    showLines();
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

std::vector<AppLine> AppsView::appLines() const
{
    if (!m_client)
        return {};
    return lines(favorites(m_client->apps(), m_client->favoriteApps()), filtered(m_client->apps(), m_search), m_search,
                 m_columns);
}

void AppsView::showLines()
{
    lineRoles().fill(*m_lines, appLines());
}

QAbstractListModel *AppsView::lineModel() const
{
    return m_lines;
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
