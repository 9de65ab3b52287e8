/*
 * Ties the shared TV types to their text forms and holds their fixed data. Two constexpr tables
 * give each key and brand its raw name, and the conversions in both directions read the same
 * table. The JSON functions build on those names: writing yields an object for whatever it is
 * given, while reading returns none for the whole record as soon as one member is unfit. Nothing
 * here changes after it is built.
 */
#include "Kelvor/core/TVModel.h"

#include "Kelvor/core/Base64.h"
#include "Kelvor/core/Names.h"
#include "Kelvor/core/RawValues.h"
#include "platform/JsonValues.h"

#include <QHash>
#include <QJsonObject>

namespace {

// The texts stand in TVKey's declaration order, so a new key needs its text at the same position
// here. "delete" belongs to deleteKey, since delete is a reserved word in C++.
constexpr auto keys = rawValues<TVKey>(
    "up", "down", "left", "right", "ok", "back", "home", "menu", "volumeUp", "volumeDown",
    "mute", "playPause", "play", "pause", "next", "previous", "fastForward", "rewind", "power", "delete",
    "powerOff", "channelUp", "channelDown", "input", "settings", "info", "guide", "captions", "digit0", "digit1",
    "digit2", "digit3", "digit4", "digit5", "digit6", "digit7", "digit8", "digit9");

constexpr auto brands = rawValues<TVBrand>("lg", "samsung", "androidTV");

} // namespace

QString toRaw(TVKey key) { return keys.text(key); }
std::optional<TVKey> tvKeyFromRaw(QStringView raw) { return keys.find(raw); }
const std::vector<TVKey> &allTVKeys() { return allCasesOf<keys>(); }

// Reads the number out of the raw name: "digit7" passes the prefix test, and what follows its five
// letters, "7", parses to 7. A key outside the digits must therefore not get a name that starts
// with "digit".
std::optional<int> digit(TVKey key)
{
    const QString raw = toRaw(key);
    if (!raw.startsWith(u"digit"))
        return std::nullopt;
    bool ok = false;
    const int number = QStringView(raw).mid(5).toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

const std::vector<TVApp> &TVApp::catalogue()
{
    // Built on the first call and kept until exit, so the returned reference stays valid. The
    // values follow TVApp's field order: name, symbol, Android link, LG id, Samsung id; nullopt
    // marks a brand without an id.
    static const std::vector<TVApp> apps = {
        {u"YouTube"_qs, u"play.rectangle.fill"_qs, u"https://www.youtube.com"_qs, u"youtube.leanback.v4"_qs, u"111299001912"_qs},
        {u"Netflix"_qs, u"n.square.fill"_qs, u"https://www.netflix.com"_qs, u"netflix"_qs, u"3201907018807"_qs},
        {u"Prime Video"_qs, u"play.tv.fill"_qs, u"https://www.primevideo.com"_qs, u"amazon"_qs, u"3201910019365"_qs},
        {u"Disney+"_qs, u"sparkles.tv.fill"_qs, u"https://www.disneyplus.com"_qs, u"com.disney.disneyplus-prod"_qs,
         u"3201901017640"_qs},
        {u"Spotify"_qs, u"music.note"_qs, u"spotify://"_qs, u"spotify-beehive"_qs, u"3201606009684"_qs},
        {u"YouTube Music"_qs, u"music.note.tv.fill"_qs, u"https://music.youtube.com"_qs, std::nullopt, std::nullopt},
    };
    return apps;
}

QString description(TVError error)
{
    // The switch has no default, which lets a compiler warn when a new error lacks its sentence. A
    // value outside the enum gets an empty string.
    switch (error) {
    case TVError::refused:
        return u"Televizorul a refuzat conexiunea."_qs;
    case TVError::wrongCode:
        return u"Cod greșit — încearcă din nou."_qs;
    case TVError::certificateChanged:
        return u"Televizorul are alt certificat decât la asociere. Șterge-l și asociază-l din nou."_qs;
    case TVError::unreachable:
        return u"Televizorul nu răspunde. E pornit și în aceeași rețea?"_qs;
    }
    return QString();
}

size_t qHash(TVError error, size_t seed) noexcept
{
    // The cast to int picks Qt's integer hash; passing the enum itself would call this function
    // again without end.
    return ::qHash(int(error), seed);
}

QString quotedText(const QString &text)
{
    QString escaped = text;
    // Backslashes go first. For a"b this gives a\"b; in the other order, the backslash added
    // before the quote would itself be doubled.
    escaped.replace(u'\\', u"\\\\"_qs).replace(u'"', u"\\\""_qs);
    return u'"' + escaped + u'"';
}

QString toRaw(TVBrand brand) { return brands.text(brand); }
std::optional<TVBrand> tvBrandFromRaw(QStringView raw) { return brands.find(raw); }
const std::vector<TVBrand> &allTVBrands() { return allCasesOf<brands>(); }

size_t qHash(const TVDevice &device, size_t seed) noexcept
{
    // Covers the same four fields as operator==, so equal devices hash alike; a field added to one
    // belongs in both.
    return qHashMulti(seed, device.id, device.name, int(device.brand), device.host);
}

QJsonObject tvDeviceToJson(const TVDevice &device)
{
    return QJsonObject{
        {u"id"_qs, device.id},
        {u"name"_qs, device.name},
        {u"brand"_qs, toRaw(device.brand)},
        {u"host"_qs, device.host},
    };
}

std::optional<TVDevice> tvDeviceFromJson(const QJsonObject &object)
{
    const auto id = JsonValues::string(object.value(u"id"));
    const auto name = JsonValues::string(object.value(u"name"));
    const auto brandText = JsonValues::string(object.value(u"brand"));
    // A missing brand and an unknown one both end as none, and so reject the record below.
    const auto brand = brandText ? tvBrandFromRaw(*brandText) : std::nullopt;
    const auto host = JsonValues::string(object.value(u"host"));
    if (!id || !name || !brand || !host)
        return std::nullopt;
    return TVDevice{*id, Names::bounded(*name, u"stored TV"), *brand, *host};
}

QJsonObject tvCredentialsToJson(const TVCredentials &credentials)
{
    QJsonObject object;
    if (credentials.key)
        object.insert(u"key"_qs, *credentials.key);
    // The hash is raw bytes, which a JSON string cannot hold directly, so it travels as Base64;
    // that is pure ASCII, hence fromLatin1.
    if (credentials.certificateHash)
        object.insert(u"certificateHash"_qs, QString::fromLatin1(base64Encode(*credentials.certificateHash)));
    return object;
}

std::optional<TVCredentials> tvCredentialsFromJson(const QJsonObject &object)
{
    TVCredentials credentials;
    // A missing member and a null one both mean an absent value.
    const QJsonValue key = object.value(u"key");
    // A key of another type, such as a number, rejects the whole object. An empty object is
    // accepted and gives credentials with both values absent.
    if (key.isString())
        credentials.key = key.toString();
    else if (!key.isUndefined() && !key.isNull())
        return std::nullopt;

    const QJsonValue hash = object.value(u"certificateHash");
    if (hash.isString()) {
        auto decoded = base64Decode(hash.toString().toUtf8());
        // Text that does not decode fails the load; dropping just the hash would make a pinned TV
        // look like one without a pin.
        if (!decoded)
            return std::nullopt;
        credentials.certificateHash = *decoded;
    } else if (!hash.isUndefined() && !hash.isNull()) {
        return std::nullopt;
    }
    return credentials;
}

size_t qHash(const Target &target, size_t seed) noexcept
{
    return qHashMulti(seed, target.id, target.name, target.symbol, target.isTV);
}
