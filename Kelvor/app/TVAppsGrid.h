#pragma once

// The TV applications the remote screen offers: the catalogue's applications the selected TV's
// brand can launch, less those the user hid. The hidden set lives only in its stored text, the
// names joined by "," in ascending order; reading it drops empty pieces and duplicates but
// trims nothing, and keeps names no application has.

#include "Kelvor/core/TVModel.h"

#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace TVAppsGrid {

// The standard defaults' key of the hidden set; one set for every TV.
inline const QString hiddenAppsKey = QStringLiteral("tvHiddenApps");

// The names in the stored text: split at every ",", empty pieces dropped, nothing trimmed.
QSet<QString> hiddenAppNames(const QString &stored);
// The stored form of a set: sorted by code point, joined by ","; "" for the empty set.
QString storedText(const QSet<QString> &names);
// The stored text after one application is shown again (removed from the set) or hidden (added).
QString withAppShown(const QString &stored, const QString &name, bool shown);

// The catalogue's applications that have a launch id for this brand, in catalogue order; none
// without a brand (no TV selected).
std::vector<TVApp> appsFor(std::optional<TVBrand> brand);
// Those of them whose name is not in the stored hidden set.
std::vector<TVApp> visibleApps(std::optional<TVBrand> brand, const QString &stored);

} // namespace TVAppsGrid
