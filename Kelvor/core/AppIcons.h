#pragma once

// The applications sheet's memory of icons, in front of the icon files of the app-list cache.
// One instance per process; main thread only.

#include <QHash>
#include <QImage>
#include <QString>

class AppIcons {
public:
    static AppIcons &shared();

    // The icon of one application of one computer; a null image when the cache has no file for it.
    // A miss is not remembered, so a file written later is found on the next lookup.
    QImage image(const QString &bundleID, const QString &computerID);

    // Forgets every icon, so the next lookups read the files again (after a new list was saved).
    void removeAll();

    qsizetype count() const { return m_cache.size(); }

private:
    QHash<QString, QImage> m_cache;   // computer id + "/" + bundle id
};
