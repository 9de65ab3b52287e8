#include "Kelvor/core/JsonSupport.h"

#include "Kelvor/core/AppLog.h"

#include <QMutex>

namespace json {

namespace {

// How many values that were no list are kept under a key's side keys.
constexpr int kKeptAside = 3;

// The side key of the value kept at that place, the newest first.
QString asideKeyAt(const QString &key, int place)
{
    return place == 1 ? asideKey(key) : asideKey(key) + u'.' + QString::number(place);
}

// Reading the bytes of JSON that QJsonDocument has already taken for valid: only where each value
// starts and ends is needed. Every step stays inside the bytes whatever they hold.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

qsizetype skipSpace(const QByteArray &bytes, qsizetype at)
{
    while (at < bytes.size() && isSpace(bytes[at]))
        ++at;
    return at;
}

// Past the closing quote of the string whose opening quote is at `at`; -1 when it has none.
qsizetype stringEnd(const QByteArray &bytes, qsizetype at)
{
    for (++at; at < bytes.size(); ++at) {
        if (bytes[at] == '\\')
            ++at;
        else if (bytes[at] == '"')
            return at + 1;
    }
    return -1;
}

// Past the end of the value that starts at `at`; -1 when it does not end, `at` for no value.
qsizetype valueEnd(const QByteArray &bytes, qsizetype at)
{
    if (at >= bytes.size())
        return -1;
    if (bytes[at] == '"')
        return stringEnd(bytes, at);
    if (bytes[at] == '[' || bytes[at] == '{') {
        qsizetype depth = 0;
        while (at < bytes.size()) {
            const char c = bytes[at];
            if (c == '"') {
                at = stringEnd(bytes, at);
                if (at < 0)
                    return -1;
                continue;
            }
            if (c == '[' || c == '{')
                ++depth;
            else if ((c == ']' || c == '}') && --depth == 0)
                return at + 1;
            ++at;
        }
        return -1;
    }
    while (at < bytes.size() && !isSpace(bytes[at]) && bytes[at] != ',' && bytes[at] != ']' && bytes[at] != '}')
        ++at;
    return at;
}

// The values of the container (array or object) that opens at `at`, each with the name it has in an
// object; none when the bytes do not hold one that ends.
std::optional<std::vector<std::pair<QByteArray, QByteArray>>> entriesOf(const QByteArray &bytes, qsizetype at)
{
    const bool object = bytes.at(at) == '{';
    const char close = object ? '}' : ']';
    std::vector<std::pair<QByteArray, QByteArray>> entries;
    at = skipSpace(bytes, at + 1);
    if (at < bytes.size() && bytes[at] == close)
        return entries;
    while (at < bytes.size()) {
        QByteArray name;
        if (object) {
            const qsizetype nameEnd = bytes[at] == '"' ? stringEnd(bytes, at) : -1;
            if (nameEnd < 0)
                return std::nullopt;
            name = bytes.sliced(at, nameEnd - at);
            at = skipSpace(bytes, nameEnd);
            if (at >= bytes.size() || bytes[at] != ':')
                return std::nullopt;
            at = skipSpace(bytes, at + 1);
        }
        const qsizetype end = valueEnd(bytes, at);
        if (end <= at)
            return std::nullopt;
        entries.emplace_back(name, bytes.sliced(at, end - at));
        at = skipSpace(bytes, end);
        if (at < bytes.size() && bytes[at] == close)
            return entries;
        if (at >= bytes.size() || bytes[at] != ',')
            return std::nullopt;
        at = skipSpace(bytes, at + 1);
    }
    return std::nullopt;
}

// A member's name as QJsonObject holds it.
QString nameOf(const QByteArray &quoted)
{
    if (!quoted.contains('\\'))
        return QString::fromUtf8(quoted.sliced(1, quoted.size() - 2));
    return QJsonDocument::fromJson('[' + quoted + ']').array().at(0).toString();
}

} // namespace

bool encodable(const QStringList &texts)
{
    for (const QString &text : texts) {
        if (!text.isValidUtf16())
            return false;
    }
    return true;
}

std::optional<QJsonArray> arrayOf(const std::optional<QByteArray> &bytes)
{
    if (!bytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.array();
}

std::optional<QString> elementID(const QJsonValue &element)
{
    const QJsonValue id = element.toObject().value(u"id");
    return id.isString() ? std::optional(id.toString()) : std::nullopt;
}

QString asideKey(const QString &key)
{
    return key + u".unreadable"_qs;
}

void keepAside(QJsonObject &values, const QString &key, const QJsonValue &value)
{
    for (int place = kKeptAside; place > 1; --place) {
        const QString older = asideKeyAt(key, place - 1);
        if (values.contains(older))
            values.insert(asideKeyAt(key, place), values.take(older));
    }
    values.insert(asideKey(key), value);
}

std::vector<RawElement> rawElementsOf(const QByteArray &bytes)
{
    const qsizetype start = skipSpace(bytes, 0);
    if (start >= bytes.size() || bytes[start] != '[')
        return {};
    const auto elements = entriesOf(bytes, start);
    if (!elements)
        return {};
    std::vector<RawElement> raw;
    raw.reserve(elements->size());
    for (const auto &element : *elements) {
        RawElement rawElement{element.second, {}};
        if (element.second.startsWith('{')) {
            // A name given twice counts once, with its last value, as in the object QJsonDocument reads.
            if (const auto members = entriesOf(element.second, 0))
                for (const auto &member : *members)
                    rawElement.members.insert(nameOf(member.first), member.second);
        }
        raw.push_back(std::move(rawElement));
    }
    return raw;
}

QByteArray compactText(const QJsonValue &value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.sliced(1, array.size() - 2);
}

QByteArray objectText(const QJsonObject &object, const QHash<QString, QByteArray> &raw)
{
    QByteArrayList members;
    for (auto member = object.begin(); member != object.end(); ++member) {
        const auto kept = raw.constFind(member.key());
        members << compactText(member.key()) + ':' + (kept != raw.cend() ? *kept : compactText(member.value()));
    }
    return '{' + members.join(',') + '}';
}

void noteSkipped(const QString &key, qsizetype count, QStringView logTag)
{
    // Every read of the list meets the same records: saying it once is enough.
    static QMutex mutex;
    static QSet<QString> noted;
    {
        QMutexLocker lock(&mutex);
        if (noted.contains(key))
            return;
        noted.insert(key);
    }
    AppLog::log(u"%1: skipped %2 unreadable record(s); they stay stored as they are"_qs.arg(key).arg(count), logTag);
}

void noteKeptAside(const QString &key, QStringView logTag)
{
    AppLog::log(u"%1 held no readable list; it is kept under %2 (older ones under %3 and %4) and a new list was written"_qs
                    .arg(key, asideKey(key), asideKeyAt(key, 2), asideKeyAt(key, kKeptAside)),
                logTag);
}

} // namespace json
