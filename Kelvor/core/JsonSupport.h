#pragma once

// Small helpers for the JSON records the stores keep; included by their sources only.

#include "platform/Defaults.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace json {

// Whether every text can be written as UTF-8 unchanged: a lone surrogate (which a peer's escaped
// JSON can deliver) would come back altered, so such a record is not written at all.
bool encodable(const QStringList &texts);

// The elements of a stored list; none when there are no bytes or they are no JSON array.
std::optional<QJsonArray> arrayOf(const std::optional<QByteArray> &bytes);
// The "id" text of a stored element, whether the element can be read or not; none when it has none.
std::optional<QString> elementID(const QJsonValue &element);
// Where a stored value that is no list at all is kept when a new list replaces it: under asideKey,
// the newest; the ones kept before it move on to asideKey + ".2" and ".3", the oldest, and one
// older than that goes. Nothing kept is written over.
QString asideKey(const QString &key);
void keepAside(QJsonObject &values, const QString &key, const QJsonValue &value);
// Logs, once per process and key, how many elements of the key's list could not be read.
void noteSkipped(const QString &key, qsizetype count, QStringView logTag);
// Logs that the key's value, no list at all, was kept aside under asideKey.
void noteKeptAside(const QString &key, QStringView logTag);

// A stored element as its bytes hold it and, for an object, each member's value as its bytes hold
// it, by the member's name: a number among them keeps every digit and its form, which a QJsonValue
// would not (12345678901234567890, 1.0 and -0 come back altered from one).
struct RawElement {
    QByteArray text;
    QHash<QString, QByteArray> members;
};
// The elements of the JSON array the bytes hold, in order; empty when they are no array.
std::vector<RawElement> rawElementsOf(const QByteArray &bytes);
// The value's compact JSON text.
QByteArray compactText(const QJsonValue &value);
// The object's compact JSON text, the members named in raw written as raw holds them.
QByteArray objectText(const QJsonObject &object, const QHash<QString, QByteArray> &raw);

// How a list of records is kept under one key of a defaults store. A record that cannot be read (a
// later version's platform or brand, say) is skipped, not the whole list: it is written back as it
// was, so nothing the user paired is lost to one record this version does not understand. So is a
// record whose id an earlier one has: the id names one device, the first. A readable record's
// members that this version does not know (a later version's) are written back unchanged with it.
// Both go back as their bytes were, numbers included.
template <typename T>
struct RecordList {
    const Defaults &defaults;
    QString key;
    std::function<QJsonObject(const T &)> toJson;
    std::function<std::optional<T>(const QJsonValue &)> fromJson;
    std::function<bool(const T &)> canEncode;
    std::function<QString(const T &)> idOf;
    QString logTag;   // the store's own tag for the lines about the list

    // The stored list: the records that can be read, each stored element that cannot (or repeats
    // an id), with the id of the readable record it came after (none when no readable record came
    // before it), and each readable record's stored object by its id; each with its stored bytes
    // where those are known (contentsOf's raw has one for each element).
    struct Skipped {
        std::optional<QString> after;
        QJsonValue value;
        RawElement raw;
    };
    struct Stored {
        QJsonObject object;
        RawElement raw;
    };
    struct Contents {
        std::vector<T> records;
        std::vector<Skipped> skipped;
        QHash<QString, Stored> stored;
    };

    Contents contentsOf(const std::optional<QJsonArray> &array, const std::vector<RawElement> &raw = {}) const
    {
        Contents contents;
        std::optional<QString> previous;
        const QJsonArray elements = array.value_or(QJsonArray());
        const bool rawKnown = qsizetype(raw.size()) == elements.size();
        for (qsizetype i = 0; i < elements.size(); ++i) {
            const QJsonValue element = elements[i];
            RawElement rawElement = rawKnown ? raw[size_t(i)] : RawElement();
            auto record = fromJson(element);
            if (record && !contents.stored.contains(idOf(*record))) {
                previous = idOf(*record);
                contents.stored.insert(*previous, Stored{element.toObject(), std::move(rawElement)});
                contents.records.push_back(std::move(*record));
            } else {
                contents.skipped.push_back(Skipped{previous, element, std::move(rawElement)});
            }
        }
        if (!contents.skipped.empty())
            noteSkipped(key, qsizetype(contents.skipped.size()), logTag);
        return contents;
    }

    // The readable records, in stored order.
    std::vector<T> load() const { return contentsOf(arrayOf(defaults.data(key))).records; }

    enum class Outcome { written, notEncodable, failed };

    // Replaces the readable records; an unencodable list leaves the stored one as it is.
    Outcome save(const std::vector<T> &records) const
    {
        return update([&](std::vector<T> &stored) {
            stored = records;
            return true;
        });
    }

    // Reads the list, lets change edit its readable records and stores the result, with no other
    // writer between. change says whether it changed the list; when it did not, nothing is written.
    // The elements that could not be read go back as they were, each after the record it came
    // after (at the end once that record is gone), except those whose id is in `replacing`: a
    // record remembered or forgotten under that id replaces them too. An edited list that cannot be
    // encoded leaves the stored one as it is. A stored value that is no list at all reads as empty
    // and, once a new list is written, is kept under asideKey rather than lost.
    Outcome update(const std::function<bool(std::vector<T> &)> &change, const QStringList &replacing = {}) const
    {
        bool encodable = true;
        bool keptAside = false;
        const bool written = defaults.edit([&](QJsonObject &values) {
            const QJsonValue stored = values.value(key);
            const std::optional<QByteArray> bytes = Defaults::dataOf(stored);
            const std::optional<QJsonArray> array = arrayOf(bytes);
            Contents contents = contentsOf(array, array ? rawElementsOf(*bytes) : std::vector<RawElement>());
            if (!change(contents.records))
                return true;
            const std::optional<QByteArray> encoded = encode(contents, replacing);
            if (!encoded) {
                encodable = false;
                return true;
            }
            if (!array && !stored.isUndefined()) {
                keepAside(values, key, stored);
                keptAside = true;
            }
            values.insert(key, Defaults::dataValue(*encoded));
            return true;
        });
        if (!encodable)
            return Outcome::notEncodable;
        if (!written)
            return Outcome::failed;
        if (keptAside)
            noteKeptAside(key, logTag);
        return Outcome::written;
    }

private:
    // The compact UTF-8 JSON array of the records with the skipped elements in their places; none
    // when a record cannot be encoded. A record keeps the stored members of its id that toJson does
    // not write, unless it was remembered anew under that id (in `replacing`). What was stored goes
    // back in its stored bytes.
    std::optional<QByteArray> encode(const Contents &contents, const QStringList &replacing) const
    {
        const auto textOf = [](const Skipped &element) {
            return element.raw.text.isEmpty() ? compactText(element.value) : element.raw.text;
        };
        std::vector<const Skipped *> kept;
        QHash<QString, QByteArrayList> after;   // by the id of the record they follow
        QByteArrayList array;
        for (const Skipped &element : contents.skipped) {
            const std::optional<QString> id = elementID(element.value);
            if (id && replacing.contains(*id))
                continue;
            if (!element.after)
                array.append(textOf(element));
            else
                after[*element.after].append(textOf(element));
            kept.push_back(&element);
        }
        QSet<QString> placed;
        for (const T &record : contents.records) {
            if (!canEncode(record))
                return std::nullopt;
            const QString id = idOf(record);
            const Stored stored = replacing.contains(id) ? Stored() : contents.stored.value(id);
            QJsonObject object = stored.object;
            QHash<QString, QByteArray> unknown = stored.raw.members;
            const QJsonObject known = toJson(record);
            for (auto member = known.begin(); member != known.end(); ++member) {
                object.insert(member.key(), member.value());
                unknown.remove(member.key());
            }
            array.append(objectText(object, unknown));
            if (placed.contains(id))
                continue;
            placed.insert(id);
            array.append(after.value(id));
        }
        for (const Skipped *element : kept)
            if (element->after && !placed.contains(*element->after))
                array.append(textOf(*element));
        return '[' + array.join(',') + ']';
    }
};

} // namespace json
