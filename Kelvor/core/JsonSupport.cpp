#include "Kelvor/core/JsonSupport.h"

#include "Kelvor/core/AppLog.h"

#include <QMutex>

namespace json {

bool encodable(const QStringList &texts)
{
    for (const QString &text : texts) {
        if (!text.isValidUtf16())
            return false;
    }
    return true;
}

std::optional<QJsonArray> arrayOf(const std::optional<QByteArray> &bytes)
{
    if (!bytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.array();
}

std::optional<QString> elementID(const QJsonValue &element)
{
    const QJsonValue id = element.toObject().value(u"id");
    return id.isString() ? std::optional(id.toString()) : std::nullopt;
}

QString asideKey(const QString &key)
{
    return key + u".unreadable"_qs;
}

void noteSkipped(const QString &key, qsizetype count, QStringView logTag)
{
    // Every read of the list meets the same records: saying it once is enough.
    static QMutex mutex;
    static QSet<QString> noted;
    {
        QMutexLocker lock(&mutex);
        if (noted.contains(key))
            return;
        noted.insert(key);
    }
    AppLog::log(u"%1: skipped %2 unreadable record(s); they stay stored as they are"_qs.arg(key).arg(count), logTag);
}

void noteKeptAside(const QString &key, QStringView logTag)
{
    AppLog::log(u"%1 held no readable list; it is kept under %2 and a new list was written"_qs.arg(key, asideKey(key)), logTag);
}

} // namespace json
