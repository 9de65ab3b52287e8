#include "Kelvor/core/TVModel.h"

#include "Kelvor/core/Base64.h"
#include "platform/JsonValues.h"

#include <QHash>
#include <QJsonObject>

#include <array>

namespace {

// Raw values in declaration order: one table serves both directions.
constexpr std::array<const char16_t *, 38> kKeyNames = {
    u"up", u"down", u"left", u"right", u"ok", u"back", u"home", u"menu", u"volumeUp", u"volumeDown",
    u"mute", u"playPause", u"play", u"pause", u"next", u"previous", u"fastForward", u"rewind", u"power", u"delete",
    u"powerOff", u"channelUp", u"channelDown", u"input", u"settings", u"info", u"guide", u"captions", u"digit0", u"digit1",
    u"digit2", u"digit3", u"digit4", u"digit5", u"digit6", u"digit7", u"digit8", u"digit9",
};

constexpr std::array<const char16_t *, 3> kBrandNames = {u"lg", u"samsung", u"androidTV"};

template <typename Enum, size_t N>
std::optional<Enum> fromTable(const std::array<const char16_t *, N> &names, QStringView raw)
{
    for (size_t i = 0; i < N; ++i) {
        if (raw == QStringView(names[i]))
            return Enum(i);
    }
    return std::nullopt;
}

template <typename Enum, size_t N>
std::vector<Enum> allOf()
{
    std::vector<Enum> all;
    for (size_t i = 0; i < N; ++i)
        all.push_back(Enum(i));
    return all;
}

} // namespace

QString toRaw(TVKey key)
{
    return QString::fromUtf16(kKeyNames.at(size_t(key)));
}

std::optional<TVKey> tvKeyFromRaw(QStringView raw)
{
    return fromTable<TVKey>(kKeyNames, raw);
}

const std::vector<TVKey> &allTVKeys()
{
    static const std::vector<TVKey> keys = allOf<TVKey, kKeyNames.size()>();
    return keys;
}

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
    return ::qHash(int(error), seed);
}

QString quotedText(const QString &text)
{
    QString escaped = text;
    escaped.replace(u'\\', u"\\\\"_qs).replace(u'"', u"\\\""_qs);
    return u'"' + escaped + u'"';
}

QString toRaw(TVBrand brand)
{
    return QString::fromUtf16(kBrandNames.at(size_t(brand)));
}

std::optional<TVBrand> tvBrandFromRaw(QStringView raw)
{
    return fromTable<TVBrand>(kBrandNames, raw);
}

const std::vector<TVBrand> &allTVBrands()
{
    static const std::vector<TVBrand> brands = allOf<TVBrand, kBrandNames.size()>();
    return brands;
}

size_t qHash(const TVDevice &device, size_t seed) noexcept
{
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
    const auto brand = brandText ? tvBrandFromRaw(*brandText) : std::nullopt;
    const auto host = JsonValues::string(object.value(u"host"));
    if (!id || !name || !brand || !host)
        return std::nullopt;
    return TVDevice{*id, *name, *brand, *host};
}

QJsonObject tvCredentialsToJson(const TVCredentials &credentials)
{
    QJsonObject object;
    if (credentials.key)
        object.insert(u"key"_qs, *credentials.key);
    if (credentials.certificateHash)
        object.insert(u"certificateHash"_qs, QString::fromLatin1(base64Encode(*credentials.certificateHash)));
    return object;
}

std::optional<TVCredentials> tvCredentialsFromJson(const QJsonObject &object)
{
    TVCredentials credentials;
    // A missing member and a null one both mean an absent value.
    const QJsonValue key = object.value(u"key");
    if (key.isString())
        credentials.key = key.toString();
    else if (!key.isUndefined() && !key.isNull())
        return std::nullopt;

    const QJsonValue hash = object.value(u"certificateHash");
    if (hash.isString()) {
        auto decoded = base64Decode(hash.toString().toUtf8());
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
