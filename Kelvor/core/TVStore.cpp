#include "Kelvor/core/TVStore.h"

#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/JsonSupport.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/SecretStore.h"
#include "platform/Defaults.h"

namespace {

QString credentialsAccount(const QString &id)
{
    return u"tv:"_qs + id;
}

bool encodable(const TVDevice &tv)
{
    return json::encodable({tv.id, tv.name, tv.host});
}

std::optional<TVDevice> tvFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    return tvDeviceFromJson(value.toObject());
}

} // namespace

std::vector<TVDevice> loadPairedTVs()
{
    return json::decodeArray<TVDevice>(sharedDefaults().data(pairedTVsKey), tvFromJson);
}

void savePairedTVs(const std::vector<TVDevice> &tvs)
{
    // Removing the key here would forget every paired TV because of one bad name.
    const auto bytes = json::encodeArray(tvs, tvDeviceToJson, encodable);
    if (!bytes) {
        AppLog::log(u"cannot encode the paired TVs; the stored list stays as it was"_qs);
        return;
    }
    sharedDefaults().setData(pairedTVsKey, *bytes);
}

void rememberTV(const TVDevice &tv)
{
    auto tvs = loadPairedTVs();
    std::erase_if(tvs, [&](const TVDevice &stored) { return stored.id == tv.id; });
    tvs.push_back(tv);
    savePairedTVs(tvs);
}

void forgetTV(const QString &id)
{
    auto tvs = loadPairedTVs();
    std::erase_if(tvs, [&](const TVDevice &stored) { return stored.id == id; });
    savePairedTVs(tvs);
    deleteSecret(credentialsAccount(id));
}

std::optional<TVDevice> pairedTV(const std::optional<QString> &id)
{
    if (!id)
        return std::nullopt;
    for (const TVDevice &tv : loadPairedTVs()) {
        if (tv.id == *id)
            return tv;
    }
    return std::nullopt;
}

std::optional<TVCredentials> loadTVCredentials(const QString &id)
{
    const auto secret = readSecret(credentialsAccount(id));
    if (!secret)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(secret->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return tvCredentialsFromJson(document.object());
}

void saveTVCredentials(const TVCredentials &credentials, const QString &id)
{
    if (credentials.key && !json::encodable({*credentials.key}))
        return;
    const QByteArray text = QJsonDocument(tvCredentialsToJson(credentials)).toJson(QJsonDocument::Compact);
    storeSecret(QString::fromUtf8(text), credentialsAccount(id));
}

std::vector<Target> allTargets()
{
    return targetsOf(loadPairedComputers(), loadPairedTVs());
}

std::vector<Target> targetsOf(const std::vector<Computer> &computers, const std::vector<TVDevice> &tvs)
{
    std::vector<Target> targets;
    for (const Computer &computer : computers) {
        const QString symbol = computer.platform == HostPlatform::windows ? u"pc"_qs : u"macbook"_qs;
        targets.push_back(Target{computer.id, computer.name, symbol, false});
    }
    for (const TVDevice &tv : tvs)
        targets.push_back(Target{tv.id, tv.name, u"tv"_qs, true});
    return targets;
}

std::optional<Target> currentTarget()
{
    const auto targets = allTargets();
    if (const auto selected = sharedDefaults().string(selectedComputerIDKey)) {
        for (const Target &target : targets) {
            if (target.id == *selected)
                return target;
        }
    }
    if (targets.empty())
        return std::nullopt;
    return targets.front();
}
