#include "platform/Defaults.h"

#include "platform/AppGroup.h"
#include "platform/JsonValues.h"
#include "platform/LockedFile.h"
#include "platform/RegularFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

// File form: one JSON object; strings, booleans, numbers and string lists as themselves,
// data as {"data": "<standard Base64>"} so that it can never be mistaken for a string.

namespace {

constexpr auto kDataKey = "data";

QJsonObject objectOf(const std::optional<QByteArray> &bytes)
{
    if (!bytes)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    return document.isObject() ? document.object() : QJsonObject();
}

QJsonObject readObject(const QString &path)
{
    return objectOf(RegularFile::read(path));
}

// Each stored type's JSON form, both ways: none when the value is of another type or has no form.
template <typename T>
std::optional<T> decode(const QJsonValue &value);
template <typename T>
std::optional<QJsonValue> encode(const T &value);

template <>
std::optional<QByteArray> decode(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject wrapped = value.toObject();
    const QJsonValue encoded = wrapped.value(QLatin1StringView(kDataKey));
    if (wrapped.size() != 1 || !encoded.isString())
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(encoded.toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}
template <>
std::optional<QJsonValue> encode(const QByteArray &value)
{
    return QJsonObject{{QLatin1StringView(kDataKey), QString::fromLatin1(value.toBase64())}};
}

template <>
std::optional<QString> decode(const QJsonValue &value) { return JsonValues::string(value); }
template <>
std::optional<QJsonValue> encode(const QString &value) { return QJsonValue(value); }

template <>
std::optional<QStringList> decode(const QJsonValue &value) { return JsonValues::stringList(value); }
template <>
std::optional<QJsonValue> encode(const QStringList &value) { return QJsonArray::fromStringList(value); }

template <>
std::optional<bool> decode(const QJsonValue &value) { return JsonValues::boolean(value); }
template <>
std::optional<QJsonValue> encode(const bool &value) { return QJsonValue(value); }

template <>
std::optional<double> decode(const QJsonValue &value) { return JsonValues::number(value); }
template <>
std::optional<QJsonValue> encode(const double &value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    return QJsonValue(value);
}

template <typename T>
std::optional<T> read(const Defaults &defaults, const QString &key)
{
    return decode<T>(readObject(defaults.filePath()).value(key));
}

template <typename T>
bool replace(const Defaults &defaults, const QString &key, const T &value)
{
    return defaults.update<T>(key, [&](const std::optional<T> &) { return value; });
}

} // namespace

bool Defaults::edit(const std::function<bool(QJsonObject &)> &change) const
{
    bool refused = false;
    const bool written = LockedFile::update(filePath(), [&](const std::optional<QByteArray> &bytes) {
        QJsonObject object = objectOf(bytes);
        const QJsonObject before = object;
        if (!change(object)) {
            refused = true;
            return std::optional<QByteArray>();
        }
        if (object == before)
            return std::optional<QByteArray>();
        return std::optional(QJsonDocument(object).toJson(QJsonDocument::Compact));
    });
    return written && !refused;
}

template <typename T>
bool Defaults::update(const QString &key, const std::function<std::optional<T>(std::optional<T>)> &change) const
{
    return edit([&](QJsonObject &values) {
        const std::optional<T> next = change(decode<T>(values.value(key)));
        if (!next) {
            values.remove(key);
            return true;
        }
        const std::optional<QJsonValue> value = encode(*next);
        if (!value)
            return false;
        values.insert(key, *value);
        return true;
    });
}

template bool Defaults::update<QByteArray>(const QString &, const std::function<std::optional<QByteArray>(std::optional<QByteArray>)> &) const;
template bool Defaults::update<QString>(const QString &, const std::function<std::optional<QString>(std::optional<QString>)> &) const;
template bool Defaults::update<QStringList>(const QString &, const std::function<std::optional<QStringList>(std::optional<QStringList>)> &) const;
template bool Defaults::update<bool>(const QString &, const std::function<std::optional<bool>(std::optional<bool>)> &) const;
template bool Defaults::update<double>(const QString &, const std::function<std::optional<double>(std::optional<double>)> &) const;

std::optional<Defaults> Defaults::suite(const QString &name)
{
    if (!AppGroup::containerPath(name))
        return std::nullopt;
    return Defaults(Kind::suite, name);
}

Defaults Defaults::standard()
{
    return Defaults(Kind::standard, QString());
}

Defaults Defaults::atPath(const QString &filePath)
{
    return Defaults(Kind::file, filePath);
}

QString Defaults::filePath() const
{
    switch (m_kind) {
    case Kind::suite:
        if (auto container = AppGroup::containerPath(m_name))
            return *container + u"/Library/Preferences/"_qs + m_name + u".json"_qs;
        return QString();
    case Kind::standard:
        return AppGroup::configPath() + u"/settings.json"_qs;
    case Kind::file:
        return m_name;
    }
    return QString();
}

bool Defaults::contains(const QString &key) const
{
    return readObject(filePath()).contains(key);
}

QJsonValue Defaults::dataValue(const QByteArray &bytes)
{
    return *encode(bytes);
}

std::optional<QByteArray> Defaults::dataOf(const QJsonValue &value)
{
    return decode<QByteArray>(value);
}

std::optional<QByteArray> Defaults::data(const QString &key) const { return read<QByteArray>(*this, key); }
std::optional<QString> Defaults::string(const QString &key) const { return read<QString>(*this, key); }
std::optional<QStringList> Defaults::stringList(const QString &key) const { return read<QStringList>(*this, key); }
std::optional<bool> Defaults::boolValue(const QString &key) const { return read<bool>(*this, key); }
std::optional<double> Defaults::doubleValue(const QString &key) const { return read<double>(*this, key); }

bool Defaults::setData(const QString &key, const QByteArray &value) const { return replace(*this, key, value); }
bool Defaults::setString(const QString &key, const QString &value) const { return replace(*this, key, value); }
bool Defaults::setStringList(const QString &key, const QStringList &value) const { return replace(*this, key, value); }
bool Defaults::setBool(const QString &key, bool value) const { return replace(*this, key, value); }
bool Defaults::setDouble(const QString &key, double value) const { return replace(*this, key, value); }

bool Defaults::remove(const QString &key) const
{
    // Any type will do: a change that gives none removes whatever the key holds.
    return update<bool>(key, [](const std::optional<bool> &) { return std::nullopt; });
}
