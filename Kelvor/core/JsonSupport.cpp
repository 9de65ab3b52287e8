#include "Kelvor/core/JsonSupport.h"

namespace json {

std::optional<QString> string(const QJsonObject &object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QStringList> stringList(const QJsonObject &object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        list << item.toString();
    }
    return list;
}

bool encodable(const QStringList &texts)
{
    for (const QString &text : texts) {
        if (!text.isValidUtf16())
            return false;
    }
    return true;
}

} // namespace json
