/*
 * Turns widget entries into JSON objects for printing. Both overloads share the date and computer
 * helpers, and an absent device becomes an explicit null, so the keys stay the same whatever is
 * paired.
 */
#include "KelvorWidgets/EntryJson.h"

#include <QJsonValue>

namespace {

QJsonValue dateJson(const QDateTime &date)
{
    // Converted to UTC first, so 14:00 at UTC+2 is written as 12:00:00.000Z.
    return date.toUTC().toString(Qt::ISODateWithMs);
}

QJsonValue computerJson(const std::optional<Computer> &computer)
{
    return computer ? QJsonValue(computerToJson(*computer)) : QJsonValue(QJsonValue::Null);
}

} // namespace

QJsonObject entryToJson(const ComputerEntry &entry)
{
    return QJsonObject{
        {u"date"_qs, dateJson(entry.date)},
        {u"computer"_qs, computerJson(entry.computer)},
        {u"tv"_qs, entry.tv ? QJsonValue(tvDeviceToJson(*entry.tv)) : QJsonValue(QJsonValue::Null)},
        {u"count"_qs, qint64(entry.count)},
        {u"symbolName"_qs, entry.symbolName()},
        {u"targetName"_qs, entry.targetName()},
        {u"kindLabel"_qs, entry.kindLabel()},
    };
}

QJsonObject entryToJson(const AppsEntry &entry)
{
    QJsonArray items;
    // Only whether an icon was found is written, not the picture itself.
    for (const AppsEntry::Item &item : entry.items)
        items.push_back(QJsonObject{{u"id"_qs, item.id}, {u"name"_qs, item.name}, {u"icon"_qs, !item.icon.isNull()}});
    return QJsonObject{{u"date"_qs, dateJson(entry.date)}, {u"computer"_qs, computerJson(entry.computer)},
                       {u"items"_qs, items}};
}
