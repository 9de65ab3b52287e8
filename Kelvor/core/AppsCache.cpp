#include "Kelvor/core/AppsCache.h"

#include "Kelvor/core/Names.h"
#include "Kelvor/core/SharedDefaults.h"
#include "platform/AppGroup.h"
#include "platform/RegularFile.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace {

bool keptAsIs(char32_t codePoint)
{
    return codePoint == U'.' || codePoint == U'-' || QChar::isLetterOrNumber(codePoint);
}

// A file of the fresh folder, which nobody reads before it is swapped in whole: a plain write is
// enough. (Syncing each file to disk, as a replace-in-place write must, cost seconds for a long
// list with icons, all of it on the main thread.) One that cannot be written whole is left out.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    if (file.write(bytes) != bytes.size()) {
        file.close();
        file.remove();
    }
}

// The computer's folder, only ever a direct child of "Apps".
std::optional<QString> computerFolder(const QString &appsDirectory, const QString &computerID)
{
    const QString name = safeFileName(computerID);
    if (name.isEmpty())
        return std::nullopt;
    const QString folder = QDir::cleanPath(appsDirectory + u'/' + name);
    if (QFileInfo(folder).dir().path() != QDir::cleanPath(appsDirectory))
        return std::nullopt;
    return folder;
}

// Puts the filled folder where the computer's folder is, in one step when the system can: whatever
// was there (the old folder, or a link or file left at its path) ends up at the filled one's former
// path.
void swapIntoPlace(const QString &filled, const QString &folder)
{
    const QByteArray from = QFile::encodeName(filled);
    const QByteArray to = QFile::encodeName(folder);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0)
        return;
    if (errno != ENOENT) {
        // A file system that cannot exchange: what is there goes first, as it used to.
        RegularFile::removeAll(folder);
    }
    ::rename(from.constData(), to.constData());
}

// The "Apps" folder, made when missing; whatever else holds its path (a link, a file) is removed as
// itself first, so nothing is ever written through it to a place outside the container.
bool makeCacheDirectory(const QString &directory)
{
    if (RegularFile::holdsFolder(directory))
        return true;
    RegularFile::removeAll(directory);
    return QDir().mkpath(directory) && RegularFile::holdsFolder(directory);
}

} // namespace

void saveAppsCache(const std::vector<MacApp> &apps, const QString &computerID)
{
    const auto folder = appsCacheFolder(computerID);
    if (!folder)
        return;
    const QString directory = QFileInfo(*folder).path();
    if (!makeCacheDirectory(directory))
        return;
    // Beside the old folder, hidden. Whatever is left at its path afterwards (what held the
    // computer's path before the swap, or all of it after a failure) is removed without following a
    // link: a link planted there must never take its target's files with it.
    QTemporaryDir fresh(directory + u"/."_qs + QFileInfo(*folder).fileName() + u".new-XXXXXX"_qs);
    if (!fresh.isValid())
        return;
    fresh.setAutoRemove(false);

    QJsonArray list;
    for (const MacApp &app : apps) {
        if (app.icon)
            writeFile(fresh.filePath(safeFileName(app.bundleID) + u".png"_qs), *app.icon);
        list.append(macAppToJson(app, false));
    }
    writeFile(fresh.filePath(appsListFileName), QJsonDocument(list).toJson(QJsonDocument::Compact));
    swapIntoPlace(fresh.path(), *folder);
    RegularFile::removeAll(fresh.path());
}

std::vector<MacApp> readAppsCache(const QString &computerID)
{
    const auto folder = appsCacheFolder(computerID);
    if (!folder)
        return {};
    const auto bytes = RegularFile::read(*folder + u'/' + appsListFileName, maxCachedListBytes);
    if (!bytes)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isArray())
        return {};
    std::vector<MacApp> apps;
    for (const QJsonValue &value : document.array()) {
        const auto app = value.isObject() ? macAppFromJson(value.toObject()) : std::nullopt;
        if (!app)
            return {};   // one bad entry spoils the list, as a decoding error would
        apps.push_back(MacApp{Names::bounded(app->name, u"cached application"), app->bundleID, app->icon});
    }
    return apps;
}

std::optional<QString> appsCacheFolder(const QString &computerID)
{
    const auto directory = appsCacheDirectory();
    return directory ? computerFolder(*directory, computerID) : std::nullopt;
}

std::optional<QString> appsCacheDirectory()
{
    const auto container = AppGroup::containerPath(appGroupID);
    if (!container)
        return std::nullopt;
    return *container + u"/Apps"_qs;
}

QImage loadAppIcon(const QString &bundleID, const QString &computerID)
{
    const auto folder = appsCacheFolder(computerID);
    if (!folder)
        return QImage();
    auto bytes = RegularFile::read(*folder + u'/' + safeFileName(bundleID) + u".png"_qs, maxCachedIconBytes);
    if (!bytes)
        return QImage();
    // The size the file declares, read before any pixel: a host's "icon" of thousands of pixels a
    // side would cost the sheet a hundred megabytes and a long stall.
    QBuffer file(&*bytes);
    QImageReader reader(&file);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > maxIconSide || size.height() > maxIconSide)
        return QImage();
    return reader.read();
}

QString safeFileName(const QString &text)
{
    QString result;
    result.reserve(text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; start = end, end = finder.toNextBoundary()) {
        const QStringView character = QStringView(text).mid(start, end - start);
        const char32_t first = character.toUcs4().value(0);
        if (!keptAsIs(first)) {
            result += u'_';
            continue;
        }
        // A letter may form one character with a slash after it (U+111C2 does): the slash
        // still must not reach the path.
        const qsizetype from = result.size();
        result += character;
        for (qsizetype i = from; i < result.size(); ++i)
            if (result[i] == u'/' || result[i] == QChar(0))
                result[i] = u'_';
    }
    if (!result.isEmpty() && result.count(u'.') == result.size())
        result.fill(u'_');
    return result;
}
