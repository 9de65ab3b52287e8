/*
 * Keeps the paired TVs as JSON records in the shared defaults and each TV's credentials as JSON
 * text in the secret store. Changes to the list go through updateTVs, which hands the stored TVs
 * to a callback and logs the outcome. The two stores are written separately, and forgetting a TV
 * is the one operation here that touches both.
 */
#include "Kelvor/core/TVStore.h"

#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/JsonSupport.h"
#include "Kelvor/core/SecretStore.h"
#include "Kelvor/core/SharedDefaults.h"
#include "platform/Defaults.h"

namespace {

// Saving, loading and forgetting must all build the account here, or forgetting would miss the
// stored secret. Id "a1" gives "tv:a1".
QString credentialsAccount(const QString &id)
{
    return u"tv:"_qs + id;
}

// Checks only the free texts; the brand's text comes from a fixed table.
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

json::RecordList<TVDevice> storedTVs()
{
    return {sharedDefaults(), pairedTVsKey, tvDeviceToJson, tvFromJson, encodable,
            [](const TVDevice &tv) { return tv.id; }, u"TVStore"_qs};
}

// The ids in replacing name stored records to be replaced even if they cannot be read, since the
// callback does not see those.
void updateTVs(const std::function<bool(std::vector<TVDevice> &)> &change, const QStringList &replacing = {})
{
    using Outcome = json::RecordList<TVDevice>::Outcome;
    // Removing the key here would forget every paired TV because of one bad name.
    const Outcome outcome = storedTVs().update(change, replacing);
    if (outcome == Outcome::notEncodable)
        AppLog::log(u"cannot encode the paired TVs; the stored list stays as it was"_qs);
    // An unencodable list has its own log line above, so only a failed write is reported as false.
    AppLog::written(outcome != Outcome::failed, pairedTVsKey);
}

} // namespace

std::vector<TVDevice> loadPairedTVs()
{
    return storedTVs().load();
}

void savePairedTVs(const std::vector<TVDevice> &tvs)
{
    updateTVs([&](std::vector<TVDevice> &stored) {
        stored = tvs;
        return true;
    });
}

void rememberTV(const TVDevice &tv)
{
    updateTVs([&](std::vector<TVDevice> &tvs) {
        // Erasing before appending moves a known TV to the end: with A, B, C stored, remembering A
        // gives B, C, A.
        std::erase_if(tvs, [&](const TVDevice &stored) { return stored.id == tv.id; });
        tvs.push_back(tv);
        return true;
    }, {tv.id});
}

void forgetTV(const QString &id)
{
    updateTVs([&](std::vector<TVDevice> &tvs) {
        std::erase_if(tvs, [&](const TVDevice &stored) { return stored.id == id; });
        return true;   // saved even when nothing was removed
    }, {id});
    // Runs whatever became of the list update, so the credentials go even if the list could not be
    // written.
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
    // Returning here leaves earlier credentials in place. The hash needs no such check, as it is
    // written as Base64.
    if (credentials.key && !json::encodable({*credentials.key}))
        return;
    const QByteArray text = QJsonDocument(tvCredentialsToJson(credentials)).toJson(QJsonDocument::Compact);
    storeSecret(QString::fromUtf8(text), credentialsAccount(id));
}
