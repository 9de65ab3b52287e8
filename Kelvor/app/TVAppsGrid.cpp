/*
 * Works out which catalogue applications a TV is offered and edits the user's hidden names, kept
 * as one comma-joined text. The functions hold no state: the caller passes the stored text in and
 * saves what withAppShown returns. Each edit also tidies the text, so hiding "C" in "B,,A,B" gives
 * "A,B,C".
 */
#include "Kelvor/app/TVAppsGrid.h"

#include <QStringList>

#include <algorithm>

namespace TVAppsGrid {

QSet<QString> hiddenAppNames(const QString &stored)
{
    const QStringList pieces = stored.split(u',', Qt::SkipEmptyParts);
    return QSet<QString>(pieces.begin(), pieces.end());
}

QString storedText(const QSet<QString> &names)
{
    // A QSet iterates in no fixed order; sorting makes equal sets give equal text.
    QStringList sorted(names.begin(), names.end());
    // QString orders by UTF-16 unit, which puts a character beyond the first plane before
    // U+E000..U+FFFF; the stored order is by code point.
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
    return sorted.join(u',');
}

QString withAppShown(const QString &stored, const QString &name, bool shown)
{
    QSet<QString> names = hiddenAppNames(stored);
    if (shown)
        names.remove(name);
    else
        names.insert(name);
    return storedText(names);
}

std::vector<TVApp> appsFor(std::optional<TVBrand> brand)
{
    std::vector<TVApp> apps;
    if (!brand)
        return apps;
    for (const TVApp &app : TVApp::catalogue()) {
        // Brands other than LG and Samsung go by the Android link. An application whose chosen id
        // is absent is left out.
        const std::optional<QString> &launchID = *brand == TVBrand::lg        ? app.lgID
                                                 : *brand == TVBrand::samsung ? app.samsungID
                                                                              : app.androidLink;
        if (launchID)
            apps.push_back(app);
    }
    return apps;
}

std::vector<TVApp> visibleApps(std::optional<TVBrand> brand, const QString &stored)
{
    const QSet<QString> hidden = hiddenAppNames(stored);
    std::vector<TVApp> apps = appsFor(brand);
    std::erase_if(apps, [&](const TVApp &app) { return hidden.contains(app.name); });
    return apps;
}

} // namespace TVAppsGrid
