/*
 * Answers an icon request from the hash, calling loadAppIcon only for a key not held there yet.
 */
#include "Kelvor/core/AppIcons.h"

#include "Kelvor/core/AppsCache.h"

AppIcons &AppIcons::shared()
{
    static AppIcons instance;
    return instance;
}

QImage AppIcons::image(const QString &bundleID, const QString &computerID)
{
    // Keyed by both ids, so two computers with the same application keep separate icons.
    const QString key = computerID + u'/' + bundleID;
    if (const auto found = m_cache.constFind(key); found != m_cache.cend())
        return *found;
    const QImage icon = loadAppIcon(bundleID, computerID);
    if (!icon.isNull())
        m_cache.insert(key, icon);
    return icon;
}

void AppIcons::removeAll()
{
    m_cache.clear();
}
