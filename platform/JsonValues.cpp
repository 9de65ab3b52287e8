/*
 * Tests a JSON value's type before converting it, since Qt's own conversions turn a mismatch into
 * a default such as an empty string or 0.
 */
#include "platform/JsonValues.h"

#include <QJsonArray>

namespace JsonValues {

std::optional<QString> string(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QStringList> stringList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &item : value.toArray()) {
        // One item of another type rejects the whole list: ["a", 1] gives none, while [] gives an
        // empty list.
        if (!item.isString())
            return std::nullopt;
        list << item.toString();
    }
    return list;
}

std::optional<bool> boolean(const QJsonValue &value)
{
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<double> number(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

} // namespace JsonValues
