#pragma once

// Typed reads of JSON values: each gives none when the value is of another type.

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

namespace JsonValues {

std::optional<QString> string(const QJsonValue &value);
// An array of strings only.
std::optional<QStringList> stringList(const QJsonValue &value);
std::optional<bool> boolean(const QJsonValue &value);
std::optional<double> number(const QJsonValue &value);

} // namespace JsonValues
