// An application list as the cache keeps it, and the file names made of outside ids: a list reads
// all or nothing and round-trips; a safe name is never longer than the id and can never leave its
// folder.
//
// Input: the bytes as a UTF-8 id, and as the cached list.

#include "FuzzTarget.h"

#include "Kelvor/core/AppsCache.h"
#include "Kelvor/core/RemoteMessage.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

void checkName(const QString &text)
{
    const QString safe = safeFileName(text);
    // Not the same count of characters in every case: a "_" may join the character before it.
    FUZZ_CHECK(safe.size() <= text.size());
    FUZZ_CHECK(safe.isEmpty() == text.isEmpty());
    FUZZ_CHECK(!safe.contains(u'/') && !safe.contains(QChar(0)));
    FUZZ_CHECK(safe != u"."_qs && safe != u".."_qs);
    FUZZ_CHECK(safeFileName(safe) == safe);

    if (const auto folder = appsCacheFolder(text))
        FUZZ_CHECK(QFileInfo(*folder).dir().path() == QDir::cleanPath(*appsCacheDirectory()));
}

} // namespace

KELVOR_FUZZ_TARGET(AppList)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    checkName(QString::fromUtf8(bytes));

    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isArray())
        return;
    for (const QJsonValue &value : document.array()) {
        const auto app = macAppFromJson(value.toObject());
        if (!app)
            continue;
        FUZZ_CHECK(macAppFromJson(macAppToJson(*app)) == app);
        const MacApp withoutIcon{app->name, app->bundleID, std::nullopt};
        FUZZ_CHECK(macAppFromJson(macAppToJson(*app, false)) == withoutIcon);
        checkName(app->bundleID);
    }
}
