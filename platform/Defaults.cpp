#include "platform/Defaults.h"

#include "platform/AppGroup.h"
#include "platform/JsonValues.h"
#include "platform/LockedFile.h"
#include "platform/RegularFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

// File form: one JSON object; strings, booleans, numbers and string lists as themselves,
// data as {"data": "<standard Base64>"} so that it can never be mistaken for a string.

namespace {

constexpr auto kDataKey = "data";

// The file's object; none for bytes that are no JSON object as a whole.
std::optional<QJsonObject> parsed(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QJsonObject objectOf(const std::optional<QByteArray> &bytes)
{
    return bytes ? parsed(*bytes).value_or(QJsonObject()) : QJsonObject();
}

// How many copies of unreadable files are kept beside a store; older ones go.
constexpr qsizetype kKeptAsideCopies = 3;
// A copy's name is the store's, ".unreadable-", the second it was kept in this form with a "Z" for
// UTC (copies kept by earlier versions carry the local time and no "Z"), and "-2", "-3" … when that
// name was taken already.
constexpr auto kStampFormat = "yyyyMMdd-HHmmss";
constexpr int kMaxSameSecond = 100;

QString asidePrefix(const QString &path)
{
    return QFileInfo(path).fileName() + u".unreadable-"_qs;
}

bool renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from), target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // A file system without the no-replace rename: a plain one, when nothing is at the name now.
    return errno == EINVAL && !QFileInfo::exists(to) && !QFileInfo(to).isSymLink()
        && ::rename(source.constData(), target.constData()) == 0;
}

// Moves the file at path to a free name beside it that says it could not be read and when; the
// new name, or none when it could not be moved. Never replaces anything at that name.
std::optional<QString> moveAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QLatin1StringView(kStampFormat)) + u'Z';
    const QString base = QFileInfo(path).dir().filePath(asidePrefix(path) + stamp);
    for (int attempt = 1; attempt <= kMaxSameSecond; ++attempt) {
        const QString aside = attempt == 1 ? base : base + u'-' + QString::number(attempt);
        if (renameNoReplace(path, aside))
            return aside;
        if (errno != EEXIST && errno != EINVAL)
            return std::nullopt;
    }
    return std::nullopt;
}

// A copy kept beside a store, and when: the time it got its name (a rename sets the change time),
// then the time and number in the name for copies kept within one tick of the file system's clock.
struct KeptCopy {
    QString path;
    std::tuple<qint64, qint64, qint64, int> keptAt;
};

// The copy of the store at path that the name in its folder stands for; none for a name of another
// pattern or anything but a regular file (a link is not followed).
std::optional<KeptCopy> keptCopy(const QString &path, const QString &name)
{
    static const QRegularExpression pattern(u"^(\\d{8}-\\d{6})(Z?)(?:-([1-9]\\d{0,2}))?$"_qs);
    const QString prefix = asidePrefix(path);
    if (!name.startsWith(prefix))
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(name.mid(prefix.size()));
    if (!match.hasMatch())
        return std::nullopt;
    const QString copy = QFileInfo(path).dir().filePath(name);
    struct stat info {};
    if (::lstat(QFile::encodeName(copy).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    QDateTime named = QDateTime::fromString(match.captured(1), QLatin1StringView(kStampFormat));
    if (!match.captured(2).isEmpty())
        named.setTimeZone(QTimeZone::utc());
    const int number = match.captured(3).isEmpty() ? 1 : match.captured(3).toInt();
    return KeptCopy{copy, {qint64(info.st_ctim.tv_sec), qint64(info.st_ctim.tv_nsec),
                           named.isValid() ? named.toMSecsSinceEpoch() : 0, number}};
}

// Removes the oldest copies beside path beyond the few kept, never the one just kept. Only regular
// files of the copies' own naming count and go: a folder or a link at such a name is someone else's.
void pruneKeptAside(const QString &path, const QString &justKept)
{
    const QDir folder = QFileInfo(path).dir();
    std::vector<KeptCopy> others;
    // No name filter: a store's name may hold a wildcard's characters; keptCopy looks at each name.
    for (const QString &name : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System, QDir::NoSort)) {
        if (auto copy = keptCopy(path, name); copy && copy->path != justKept)
            others.push_back(std::move(*copy));
    }
    if (qsizetype(others.size()) < kKeptAsideCopies)
        return;
    std::sort(others.begin(), others.end(), [](const KeptCopy &a, const KeptCopy &b) { return a.keptAt > b.keptAt; });
    // unlink never follows a link at the name, nor removes a folder swapped in since the look above.
    for (auto copy = others.begin() + (kKeptAsideCopies - 1); copy != others.end(); ++copy)
        ::unlink(QFile::encodeName(copy->path).constData());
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
    const QString path = filePath();
    bool refused = false;
    bool keepAside = false;
    std::optional<QString> keptAside;
    const bool written = LockedFile::update(
        path,
        [&](const std::optional<QByteArray> &bytes) {
            const std::optional<QJsonObject> read = bytes ? parsed(*bytes) : QJsonObject();
            QJsonObject object = read.value_or(QJsonObject());
            const QJsonObject before = object;
            if (!change(object)) {
                refused = true;
                return std::optional<QByteArray>();
            }
            if (object == before)
                return std::optional<QByteArray>();
            // A file that cannot be read as a whole (cut short, or no object, or not open to us) is
            // kept, never written over: it may hold every device the user paired. An empty one holds
            // nothing.
            keepAside = bytes ? !read && !bytes->isEmpty() : QFileInfo::exists(path);
            return std::optional(QJsonDocument(object).toJson(QJsonDocument::Compact));
        },
        // Only once the new file is on disk: a write that fails (a full disk) leaves the unreadable
        // file where it was and every copy kept before it.
        [&](const LockedFile::Replace &replace) {
            if (!keepAside)
                return replace();
            keptAside = moveAside(path);
            if (!keptAside)
                return false;
            if (!replace()) {
                if (renameNoReplace(*keptAside, path))
                    keptAside.reset();
                return false;
            }
            pruneKeptAside(path, *keptAside);
            return true;
        });
    if (keptAside && noteKeptAside)
        noteKeptAside(*keptAside);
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
