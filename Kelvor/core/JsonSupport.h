#pragma once

// Small helpers for the JSON records the stores keep; included by their sources only.

#include "platform/Defaults.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

namespace json {

// Whether every text can be written as UTF-8 unchanged: a lone surrogate (which a peer's escaped
// JSON can deliver) would come back altered, so such a record is not written at all.
bool encodable(const QStringList &texts);

// The compact UTF-8 JSON array of the records; none when a record cannot be encoded.
template <typename T>
std::optional<QByteArray> encodeArray(const std::vector<T> &records, const std::function<QJsonObject(const std::type_identity_t<T> &)> &toJson,
                                      const std::function<bool(const std::type_identity_t<T> &)> &canEncode)
{
    QJsonArray array;
    for (const T &record : records) {
        if (!canEncode(record))
            return std::nullopt;
        array.append(toJson(record));
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// The records of a stored JSON array, all or nothing: no blob, or one unreadable element,
// gives the empty list.
template <typename T>
std::vector<T> decodeArray(const std::optional<QByteArray> &bytes,
                           const std::function<std::optional<T>(const QJsonValue &)> &fromJson)
{
    if (!bytes)
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    std::vector<T> records;
    for (const QJsonValue &value : document.array()) {
        auto record = fromJson(value);
        if (!record)
            return {};
        records.push_back(std::move(*record));
    }
    return records;
}

// How a list of records is kept under one key of a defaults store.
template <typename T>
struct RecordList {
    const Defaults &defaults;
    QString key;
    std::function<QJsonObject(const T &)> toJson;
    std::function<std::optional<T>(const QJsonValue &)> fromJson;
    std::function<bool(const T &)> canEncode;

    std::vector<T> load() const { return decodeArray<T>(defaults.data(key), fromJson); }

    enum class Outcome { written, notEncodable, failed };

    // Replaces the stored list; an unencodable list leaves the stored one as it is.
    Outcome save(const std::vector<T> &records) const
    {
        return update([&](std::vector<T> &stored) {
            stored = records;
            return true;
        });
    }

    // Reads the list, lets change edit it and stores the result, with no other writer between.
    // change says whether it changed the list; when it did not, the stored bytes stay as they are.
    // An unreadable stored list reaches change as the empty list (and is replaced once changed);
    // an edited list that cannot be encoded leaves the stored one as it is.
    Outcome update(const std::function<bool(std::vector<T> &)> &change) const
    {
        bool encodable = true;
        const bool written = defaults.template update<QByteArray>(key, [&](std::optional<QByteArray> bytes) {
            std::vector<T> records = decodeArray<T>(bytes, fromJson);
            if (!change(records))
                return bytes;
            auto encoded = encodeArray<T>(records, toJson, canEncode);
            encodable = encoded.has_value();
            return encoded ? encoded : bytes;
        });
        if (!encodable)
            return Outcome::notEncodable;
        return written ? Outcome::written : Outcome::failed;
    }
};

} // namespace json
