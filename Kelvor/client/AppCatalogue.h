#pragma once

// The selected computer's applications and favourites: the list the host sends is cached in the
// app group (where the widget program reads it) and shown as read back from there; favourites are
// kept per computer in the shared defaults. One request for the list is out at a time, and it
// counts as answered after a time-out.

#include "Kelvor/client/ClientContext.h"
#include "Kelvor/core/RemoteMessage.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class SerialQueue;

class AppCatalogue : public std::enable_shared_from_this<AppCatalogue> {
public:
    static constexpr double requestTimeout = 20.0;
    // The most of a host's list that is kept, and the largest icon kept with an entry (a larger one
    // is left out, the entry stays): far above any real computer's, far below what would fill the
    // disk or hold up the main thread.
    static constexpr std::size_t maximumApps = maximumDecodedApps;
    static constexpr qsizetype maximumIconBytes = 1024 * 1024;

    explicit AppCatalogue(ClientContext context);
    AppCatalogue(const AppCatalogue &) = delete;
    AppCatalogue &operator=(const AppCatalogue &) = delete;

    // The shared defaults key of a computer's favourites: the id itself, not its file-name form.
    static QString favoritesKey(const QString &computerID);

    // The one thread every catalogue writes the cache and reads it back on, in the order the lists
    // came.
    static SerialQueue &cacheWriting();

    // Set once by the owner, which each of them holds weakly: a real change of each value, and
    // where a request for the list goes (the active link).
    std::function<void()> onAppsChanged;
    std::function<void()> onFavoritesChanged;
    std::function<void()> onLoadingChanged;
    std::function<void(const RemoteMessage &)> send;

    const std::vector<MacApp> &apps() const { return m_apps; }
    const QStringList &favorites() const { return m_favorites; }
    bool isLoading() const { return m_loading; }

    // computerID below is the selected computer's; none when a TV or nothing is selected.

    // Asks the host for its list, unless not connected, no computer is selected or one is asked for.
    void request(bool connected, const std::optional<QString> &computerID);
    // The host's list: cut to the bounds above and each name to Names::bounded (logged once when it
    // is; leftOut entries were cut before they reached here), cached with its icons, shown as read
    // back, and the favourites it no longer has dropped. The end of the wait is at once; the cache is
    // written and read back off the main thread, and what is shown changes once that is done, when
    // the computer is the one loaded by then (however often it was loaded meanwhile) and no newer list
    // of it is being written. Without a selected computer it only ends the wait.
    void handle(const std::vector<MacApp> &apps, const std::optional<QString> &computerID, std::size_t leftOut = 0);
    // The cached list and the stored favourites of the computer (both empty without one).
    void load(const std::optional<QString> &computerID);
    // Adds the application to the favourites, or removes it when it is one.
    void toggleFavorite(const QString &bundleID, const std::optional<QString> &computerID);

private:
    std::vector<MacApp> bounded(const std::vector<MacApp> &apps, std::size_t leftOut) const;
    void show(std::vector<MacApp> cached, const QString &computerID, quint64 write);
    void setApps(const std::vector<MacApp> &apps);
    void setFavorites(const QStringList &favorites);
    void setLoading(bool loading);
    // Changes the stored favourites as change says, with no other writer between; shows the result
    // (or, when it cannot be stored, the change of what is shown).
    void updateFavorites(const QString &computerID, const std::function<QStringList(QStringList)> &change);

    ClientContext m_context;
    std::vector<MacApp> m_apps;
    QStringList m_favorites;
    bool m_loading = false;
    std::shared_ptr<MainQueue::WorkItem> m_request;   // the time-out of the request that is out
    std::optional<QString> m_loaded;                   // the computer whose list and favourites are shown
    quint64 m_writes = 0;                              // counts the lists queued for the cache
    QHash<QString, quint64> m_newestWrite;             // per computer with a write out, the newest one
};
