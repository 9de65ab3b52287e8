#pragma once

// The applications sheet's state and every decision it takes: the computer's applications in a
// grid, found by name, the favourites first, and one tap opens one on the computer. The list, the
// favourites and the loading flag are the connection object's; the sheet keeps only the search
// text. AppsSheet.qml lays this out; the icons come from AppIcons through AppIconItem.

#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/RemoteMessage.h"
#include "platform/HapticRequest.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

class KeyedRows;
class RemoteClient;

// One application of the grid.
struct AppTile {
    MacApp app;
    QString computerID;   // whose icon files the icon comes from
    bool isFavorite = false;

    // The first entry of its context menu; the second always opens the application.
    QString favoriteLabel() const;
    QString favoriteSymbol() const;

    friend bool operator==(const AppTile &, const AppTile &) = default;
};

// One line of the sheet's list: a section's title, or the next tiles of a section, as many as a
// row holds. Both sections are lines of one list, so their tiles are made only as they come into
// sight, and the list starts at the first section's title.
struct AppLine {
    QString key;                 // "favorites" or "results" for a title, "favorites:2" for a row
    bool favorites = false;      // a line of the favourites' section
    QString title;               // a title's text; "" on a row of tiles
    std::vector<MacApp> apps;    // a row's applications, left to right
};

class AppsView : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppsModel)
    QML_UNCREATABLE("the app makes the applications sheet's model")

    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    // How many tiles a row of the sheet holds: the sheet's width decides it.
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)
    // Both sections as lines (roles named in AppsView.cpp), changed line by line: a row's tiles
    // carry only their bundleID and name, so toggling a favourite changes no row of the main
    // section and leaves the list where it was scrolled to.
    Q_PROPERTY(QAbstractListModel *lines READ lineModel CONSTANT)
    Q_PROPERTY(QStringList favoriteApps READ favoriteApps NOTIFY contentChanged)
    Q_PROPERTY(bool showsFavorites READ showsFavorites NOTIFY contentChanged)
    Q_PROPERTY(bool showsResults READ showsResults NOTIFY contentChanged)
    Q_PROPERTY(QString resultsTitle READ resultsTitle NOTIFY contentChanged)
    Q_PROPERTY(QString computerID READ computerID NOTIFY contentChanged)
    // "", "loading", "empty" or "noResults"
    Q_PROPERTY(QString placeholder READ placeholderName NOTIFY contentChanged)
    Q_PROPERTY(QString emptyDescription READ emptyDescription NOTIFY contentChanged)
    Q_PROPERTY(QString noResultsTitle READ noResultsTitle NOTIFY contentChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY contentChanged)
    Q_PROPERTY(bool canRequest READ canRequest NOTIFY contentChanged)
    // Changes whenever a list arrives, so icons are looked up again (a new list empties AppIcons).
    Q_PROPERTY(int iconGeneration READ iconGeneration NOTIFY iconGenerationChanged)
    Q_PROPERTY(int opened READ opened NOTIFY openedChanged)

public:
    enum class Placeholder { none, loading, empty, noResults };

    static constexpr double openIntensity = 1.0;

    // The applications the main section lists: all of them for a blank search, else those whose
    // name holds the search (TextRules::trimmedSearchBlanks, compared as TextRules::foldedForSearch
    // folds both), in the list's order. Only names are searched.
    static std::vector<MacApp> filtered(const std::vector<MacApp> &apps, const QString &search);
    // The favourites in the order they were added; ids no longer in the list are left out.
    static std::vector<MacApp> favorites(const std::vector<MacApp> &apps, const QStringList &favoriteIDs);
    // The selected computer's id; "" when nothing or a TV is selected.
    static QString tileComputerID(const std::vector<Computer> &computers, const std::optional<QString> &selectedID);
    static Placeholder placeholder(bool appsEmpty, bool loading, bool filteredEmpty);
    static QString emptyDescription(bool connected);
    static QString noResultsTitle(const QString &search);
    static QString resultsTitle(const QString &search);
    // The lines of both sections: the favourites' title and rows while favourites show (a blank
    // search), then the main section's title and rows when it lists anything. Rows hold `columns`
    // tiles, the last of a section what is left.
    static std::vector<AppLine> lines(const std::vector<MacApp> &favorites, const std::vector<MacApp> &results,
                                      const QString &search, int columns);

    explicit AppsView(RemoteClient &client, QObject *parent = nullptr);

    // Closes the sheet.
    std::function<void()> dismiss;
    // Plays feedback: the shared Haptics unless replaced.
    std::function<void(const HapticRequest &)> haptic;

    // The sheet came on screen: one request for a fresh list.
    Q_INVOKABLE void appear();
    // The toolbar's button, the empty state's button and pull-to-refresh.
    Q_INVOKABLE void requestApps();
    // A tile (or its menu entry): opens the application on the computer and closes the sheet.
    Q_INVOKABLE void open(const QString &bundleID);
    Q_INVOKABLE void toggleFavorite(const QString &bundleID);
    // The toolbar's "Gata".
    Q_INVOKABLE void close();
    // The first entry of a tile's menu.
    Q_INVOKABLE QString favoriteLabel(bool isFavorite) const { return AppTile{{}, {}, isFavorite}.favoriteLabel(); }
    Q_INVOKABLE QString favoriteSymbol(bool isFavorite) const { return AppTile{{}, {}, isFavorite}.favoriteSymbol(); }

    const QString &search() const { return m_search; }
    void setSearch(const QString &text);

    int columns() const { return m_columns; }
    void setColumns(int columns);

    std::vector<AppTile> favoriteAppTiles() const;
    std::vector<AppTile> resultAppTiles() const;
    QAbstractListModel *lineModel() const;
    QStringList favoriteApps() const;
    bool showsFavorites() const;
    bool showsResults() const;
    QString resultsTitle() const { return resultsTitle(m_search); }
    QString computerID() const;
    Placeholder placeholder() const;
    QString placeholderName() const;
    QString emptyDescription() const { return emptyDescription(connected()); }
    QString noResultsTitle() const { return noResultsTitle(m_search); }
    bool loading() const;
    bool canRequest() const { return connected(); }
    int iconGeneration() const { return m_iconGeneration; }
    int opened() const { return m_opened; }

signals:
    void searchChanged();
    void columnsChanged();
    void contentChanged();
    void resultsChanged();
    void iconGenerationChanged();
    void openedChanged();

private:
    bool connected() const;
    std::vector<AppTile> tiles(const std::vector<MacApp> &apps) const;
    std::vector<AppLine> appLines() const;
    void listArrived();
    void showLines();

    QPointer<RemoteClient> m_client;
    QString m_search;
    int m_opened = 0;
    int m_iconGeneration = 0;
    int m_columns = 1;
    KeyedRows *m_lines;
};
