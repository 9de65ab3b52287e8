#include "platform/Defaults.h"

#include "platform/AppGroup.h"
#include "platform/JsonValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>

#include <cmath>

// File form: one JSON object; strings, booleans, numbers and string lists as themselves,
// data as {"data": "<standard Base64>"} so that it can never be mistaken for a string.

namespace {

constexpr auto kDataKey = "data";
constexpr int kLockWaitMs = 10000;

// Threads of one process take this before the lock file, which only tells processes apart.
QMutex &writerMutex()
{
    static QMutex mutex;
    return mutex;
}

QJsonObject readObject(const QString &path)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    return document.isObject() ? document.object() : QJsonObject();
}

QJsonValue valueAt(const Defaults &defaults, const QString &key)
{
    return readObject(defaults.filePath()).value(key);
}

// Replaces (or with none removes) one key, holding the lock across read, change and write.
bool update(const QString &path, const QString &key, const std::optional<QJsonValue> &value)
{
    if (path.isEmpty())
        return false;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return false;

    QMutexLocker threadLock(&writerMutex());
    QLockFile processLock(path + u".lock"_qs);
    if (!processLock.tryLock(kLockWaitMs))
        return false;

    QJsonObject object = readObject(path);
    if (value)
        object.insert(key, *value);
    else
        object.remove(key);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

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

std::optional<QByteArray> Defaults::data(const QString &key) const
{
    const QJsonValue value = valueAt(*this, key);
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

std::optional<QString> Defaults::string(const QString &key) const
{
    return JsonValues::string(valueAt(*this, key));
}

std::optional<QStringList> Defaults::stringList(const QString &key) const
{
    return JsonValues::stringList(valueAt(*this, key));
}

std::optional<bool> Defaults::boolValue(const QString &key) const
{
    return JsonValues::boolean(valueAt(*this, key));
}

std::optional<double> Defaults::doubleValue(const QString &key) const
{
    return JsonValues::number(valueAt(*this, key));
}

bool Defaults::setData(const QString &key, const QByteArray &value) const
{
    const QJsonObject wrapped{{QLatin1StringView(kDataKey), QString::fromLatin1(value.toBase64())}};
    return update(filePath(), key, QJsonValue(wrapped));
}

bool Defaults::setString(const QString &key, const QString &value) const
{
    return update(filePath(), key, QJsonValue(value));
}

bool Defaults::setStringList(const QString &key, const QStringList &value) const
{
    return update(filePath(), key, QJsonValue(QJsonArray::fromStringList(value)));
}

bool Defaults::setBool(const QString &key, bool value) const
{
    return update(filePath(), key, QJsonValue(value));
}

bool Defaults::setDouble(const QString &key, double value) const
{
    if (!std::isfinite(value))
        return false;
    return update(filePath(), key, QJsonValue(value));
}

bool Defaults::remove(const QString &key) const
{
    return update(filePath(), key, std::nullopt);
}
