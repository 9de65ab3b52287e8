#pragma once

// The last application list of each computer, with its icons, as files in the app group's
// container, so the app and the widget program show them without a connection:
//   Apps/<safeFileName(computer id)>/apps.json             the list, icons left out
//   Apps/<safeFileName(computer id)>/<safeFileName(bundle id)>.png   each icon as the host sent it

#include "Kelvor/core/RemoteMessage.h"

#include <QString>
#include <optional>
#include <vector>

class QImage;

inline const QString appsListFileName = QStringLiteral("apps.json");

// The "Apps" folder (not created here); none without an app group container.
std::optional<QString> appsCacheDirectory();

// The computer's folder inside "Apps" (not created here); none without a container, or when the
// id leaves no name to use. Never anything but a direct child of "Apps".
std::optional<QString> appsCacheFolder(const QString &computerID);

// Replaces the computer's folder with this list and its icons. The new folder is written beside
// the old one and swapped in whole, so a reader in this or another process finds the old list or
// the new one, never a missing or half-written one. Whatever held the computer's path (the old
// folder, a link, a file) is then removed as itself: a link's target is never touched. Failures
// are ignored one by one.
void saveAppsCache(const std::vector<MacApp> &apps, const QString &computerID);

// The largest list file and icon file that are read: a list is at most a thousand entries of a
// name and an id, and an icon over a mebibyte is never cached. A bigger file is not read at all.
inline constexpr qint64 maxCachedListBytes = 4 * 1024 * 1024;
inline constexpr qint64 maxCachedIconBytes = 1024 * 1024;

// The computer's cached list, icons left out; every failure (no container, no file, a file over
// maxCachedListBytes, a list that does not decode as a whole) gives the empty list.
std::vector<MacApp> readAppsCache(const QString &computerID);

// The widest and tallest icon that is decoded.
inline constexpr int maxIconSide = 1024;

// The cached icon; a null image when there is no container, no file, a file over
// maxCachedIconBytes, no decodable image, or an image that declares more than maxIconSide pixels on
// a side (it is not decoded at all).
QImage loadAppIcon(const QString &bundleID, const QString &computerID);

// The text with every user-perceived character that is not a letter, a number, "." or "-"
// replaced by "_", judged by its first code point; a "/" or NUL inside a kept character becomes
// "_" too. A result made only of dots becomes as many underscores, so no name can stand for a
// folder itself or its parent.
QString safeFileName(const QString &text);
