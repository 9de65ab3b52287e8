#include "Kelvor/client/AppCatalogue.h"

#include "Kelvor/core/AppIcons.h"
#include "Kelvor/core/AppsCache.h"
#include "Kelvor/core/Names.h"
#include "Kelvor/core/SharedDefaults.h"
#include "platform/Defaults.h"
#include "platform/SerialQueue.h"

#include <QSet>

#include <algorithm>

AppCatalogue::AppCatalogue(ClientContext context) : m_context(std::move(context)) {}

QString AppCatalogue::favoritesKey(const QString &computerID)
{
    return u"favoriteApps."_qs + computerID;
}

// A thousand icon files take a tenth of a second to write; the main thread does not wait for them.
SerialQueue &AppCatalogue::cacheWriting()
{
    static SerialQueue queue;
    return queue;
}

void AppCatalogue::request(bool connected, const std::optional<QString> &computerID)
{
    if (!connected || !computerID || m_loading)
        return;
    setLoading(true);
    if (send)
        send(Msg::ListApps{});
    const std::weak_ptr<AppCatalogue> self = weak_from_this();
    m_request = m_context.after(requestTimeout, [self] {
        if (auto catalogue = self.lock())
            catalogue->setLoading(false);
    });
}

void AppCatalogue::handle(const std::vector<MacApp> &apps, const std::optional<QString> &computerID, std::size_t leftOut)
{
    if (m_request)
        m_request->cancel();
    setLoading(false);
    if (!computerID)
        return;
    // The id came from a pairing link anyone can write; the cache keeps every computer's folder
    // directly inside "Apps" whatever it says.
    const QString id = *computerID;
    const quint64 write = ++m_writes;
    m_newestWrite.insert(id, write);
    cacheWriting().post<std::vector<MacApp>>(
        [kept = bounded(apps, leftOut), id] {
            saveAppsCache(kept, id);
            auto cached = readAppsCache(id);
            SerialQueue::releaseFreedMemory();   // the list came in a frame of up to 16 MiB
            return cached;
        },
        [self = weak_from_this(), id, write](std::vector<MacApp> cached) {
            if (auto catalogue = self.lock())
                catalogue->show(std::move(cached), id, write);
        });
}

void AppCatalogue::show(std::vector<MacApp> cached, const QString &computerID, quint64 write)
{
    AppIcons::shared().removeAll();   // the files changed under whichever computer is shown
    // Writes end in the order they were queued. Behind this one a newer list of the computer may be
    // waiting: that one is shown when its own write ends, and this one may be older than what a load
    // has read from disk meanwhile.
    const bool newest = m_newestWrite.value(computerID) == write;
    if (newest)
        m_newestWrite.remove(computerID);
    if (!newest || m_loaded != computerID) {
        m_context.reloadWidgets();
        return;   // a newer list is coming, or another computer is shown
    }
    setApps(cached);

    QSet<QString> bundleIDs;
    for (const MacApp &app : m_apps)
        bundleIDs.insert(app.bundleID);
    const auto kept = [&](const QStringList &favorites) {
        QStringList list;
        for (const QString &favorite : favorites)
            if (bundleIDs.contains(favorite))
                list << favorite;
        return list;
    };
    if (kept(m_favorites) != m_favorites)
        updateFavorites(computerID, kept);
    m_context.log(u"lista de aplicații: "_qs + QString::number(m_apps.size()));
    m_context.reloadWidgets();
}

std::vector<MacApp> AppCatalogue::bounded(const std::vector<MacApp> &apps, std::size_t leftOut) const
{
    std::vector<MacApp> kept(apps.begin(), apps.begin() + qsizetype(std::min(apps.size(), maximumApps)));
    qsizetype iconsLeftOut = 0;
    for (MacApp &app : kept) {
        app.name = Names::bounded(app.name, u"application", m_context.logTag);
        if (app.icon && app.icon->size() > maximumIconBytes) {
            app.icon.reset();
            ++iconsLeftOut;
        }
    }
    const std::size_t received = apps.size() + leftOut;
    if (kept.size() < received || iconsLeftOut > 0)
        m_context.log(u"application list cut: kept %1 of %2 entries, left out %3 icons over 1 MiB"_qs.arg(
            QString::number(kept.size()), QString::number(received), QString::number(iconsLeftOut)));
    return kept;
}

void AppCatalogue::load(const std::optional<QString> &computerID)
{
    m_loaded = computerID;
    if (!computerID) {
        setApps({});
        setFavorites({});
        return;
    }
    setApps(readAppsCache(*computerID));
    setFavorites(sharedDefaults().stringList(favoritesKey(*computerID)).value_or(QStringList()));
}

void AppCatalogue::toggleFavorite(const QString &bundleID, const std::optional<QString> &computerID)
{
    if (!computerID)
        return;
    updateFavorites(*computerID, [&](QStringList favorites) {
        if (favorites.contains(bundleID))
            favorites.removeAll(bundleID);
        else
            favorites << bundleID;
        return favorites;
    });
    m_context.reloadWidgets();
}

void AppCatalogue::updateFavorites(const QString &computerID, const std::function<QStringList(QStringList)> &change)
{
    const QString key = favoritesKey(computerID);
    QStringList stored;
    const bool ok = sharedDefaults().update<QStringList>(key, [&](std::optional<QStringList> list) {
        stored = change(list.value_or(QStringList()));
        return stored;
    });
    m_context.written(ok, key);
    setFavorites(ok ? stored : change(m_favorites));
}

void AppCatalogue::setApps(const std::vector<MacApp> &apps)
{
    assign(m_apps, apps, onAppsChanged);
}

void AppCatalogue::setFavorites(const QStringList &favorites)
{
    assign(m_favorites, favorites, onFavoritesChanged);
}

void AppCatalogue::setLoading(bool loading)
{
    assign(m_loading, loading, onLoadingChanged);
}
