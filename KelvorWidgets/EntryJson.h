/*
 * Wraps a timeline's entries in one JSON object, picking the entryToJson overload by entry type.
 */
#pragma once

// Entries as `kelvor-widgets timeline` and `snapshot` print them.

#include "KelvorWidgets/Timelines.h"

#include <QJsonArray>
#include <QJsonObject>

QJsonObject entryToJson(const ComputerEntry &entry);
QJsonObject entryToJson(const AppsEntry &entry);

template <typename Entry>
QJsonObject timelineToJson(const QString &kind, const Timeline<Entry> &timeline)
{
    QJsonArray entries;
    for (const Entry &entry : timeline.entries)
        entries.push_back(entryToJson(entry));
    // The policy is a fixed text, not read from the timeline: a second ReloadPolicy value needs a
    // change here.
    return QJsonObject{{u"kind"_qs, kind}, {u"policy"_qs, u"never"_qs}, {u"entries"_qs, entries}};
}
