#include "Kelvor/core/AppsCache.h"

#include "Kelvor/core/PairedComputers.h"
#include "platform/AppGroup.h"

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTextBoundaryFinder>

namespace {

bool keptAsIs(char32_t codePoint)
{
    return codePoint == U'.' || codePoint == U'-' || QChar::isLetterOrNumber(codePoint);
}

// Written whole or not at all: the widget program may read while the app writes.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    if (file.write(bytes) == bytes.size())
        file.commit();
    else
        file.cancelWriting();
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

} // namespace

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

void saveAppsCache(const std::vector<MacApp> &apps, const QString &computerID)
{
    const auto folder = appsCacheFolder(computerID);
    if (!folder)
        return;
    QDir(*folder).removeRecursively();
    QDir().mkpath(*folder);

    QJsonArray list;
    for (const MacApp &app : apps) {
        if (app.icon)
            writeFile(*folder + u'/' + safeFileName(app.bundleID) + u".png"_qs, *app.icon);
        list.append(macAppToJson(app, false));
    }
    writeFile(*folder + u'/' + appsListFileName, QJsonDocument(list).toJson(QJsonDocument::Compact));
}

QImage loadAppIcon(const QString &bundleID, const QString &computerID)
{
    const auto folder = appsCacheFolder(computerID);
    if (!folder)
        return QImage();
    // The size the file declares, read before any pixel: a host's "icon" of thousands of pixels a
    // side would cost the sheet a hundred megabytes and a long stall.
    QImageReader reader(*folder + u'/' + safeFileName(bundleID) + u".png"_qs);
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
