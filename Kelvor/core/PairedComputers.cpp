/*
 * Keeps the paired computers as JSON records in the shared defaults, with each secret held apart
 * in the secret store under its computer's id and the selected id under a defaults key of its own.
 * Loads and changes of the list all go through the record list that storedComputers() builds.
 * Pairing writes the secret, then the list, then the selection; forgetting changes the list first,
 * then deletes the secret, and moves the selection last, because the new choice is taken from the
 * remaining list.
 */
#include "Kelvor/core/PairedComputers.h"

#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/JsonSupport.h"
#include "Kelvor/core/Names.h"
#include "Kelvor/core/PairingLink.h"
#include "Kelvor/core/SecretStore.h"
#include "platform/Defaults.h"
#include "platform/JsonValues.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

QJsonObject computerToJson(const Computer &computer)
{
    return QJsonObject{
        {u"id"_qs, computer.id},
        {u"name"_qs, computer.name},
        {u"platform"_qs, toRaw(computer.platform)},
        {u"tailscale"_qs, QJsonArray::fromStringList(computer.tailscale)},
        {u"lan"_qs, QJsonArray::fromStringList(computer.lan)},
    };
}

namespace {

std::optional<Computer> computerFromJson(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    const auto id = JsonValues::string(object.value(u"id"));
    const auto name = JsonValues::string(object.value(u"name"));
    const auto platformText = JsonValues::string(object.value(u"platform"));
    const auto platform = platformText ? hostPlatformFromRaw(*platformText) : std::nullopt;
    const auto tailscale = JsonValues::stringList(object.value(u"tailscale"));
    const auto lan = JsonValues::stringList(object.value(u"lan"));
    // A value that is no object turns into an empty one above, so the lookups are harmless; one
    // unreadable field rejects the whole record.
    if (!value.isObject() || !id || !name || !platform || !tailscale || !lan)
        return std::nullopt;
    // Bounded on loading too, since savePairedComputers() stores names as they are given.
    return Computer{*id, Names::bounded(*name, u"stored computer"), *platform, *tailscale, *lan};
}

bool encodable(const Computer &computer)
{
    return json::encodable({computer.id, computer.name}) && json::encodable(computer.tailscale)
        && json::encodable(computer.lan);
}

json::RecordList<Computer> storedComputers()
{
    return {sharedDefaults(), pairedComputersKey, computerToJson, computerFromJson, encodable,
            [](const Computer &computer) { return computer.id; }, u"PairedComputers"_qs};
}

// Whether the list is stored as asked.
bool logged(json::RecordList<Computer>::Outcome outcome)
{
    using Outcome = json::RecordList<Computer>::Outcome;
    if (outcome == Outcome::notEncodable)
        AppLog::log(u"cannot encode the paired computers; the stored list stays as it was"_qs);
    // written() runs for each outcome but is told of a failure only for failed; notEncodable,
    // logged above, still returns false.
    return AppLog::written(outcome != Outcome::failed, pairedComputersKey) && outcome == Outcome::written;
}

} // namespace

size_t qHash(const Computer &computer, size_t seed) noexcept
{
    return qHashMulti(seed, computer.id, computer.name, int(computer.platform), computer.tailscale, computer.lan);
}

std::vector<Computer> loadPairedComputers()
{
    return storedComputers().load();
}

void savePairedComputers(const std::vector<Computer> &computers)
{
    // The outcome reaches only the log; the caller is not told.
    logged(storedComputers().save(computers));
}

void updatePairedComputers(const std::function<bool(std::vector<Computer> &)> &change)
{
    logged(storedComputers().update(change));
}

std::optional<Computer> rememberComputer(const PairingLink &link)
{
    // Must be read before storeSecret() replaces it, or a failed pairing could not be rolled back.
    const auto previousSecret = readSecret(link.hostID);
    const Computer computer{link.hostID, Names::bounded(link.name, u"pairing link"), link.platform, link.tailscale,
                            link.lan};
    const auto replace = [&](std::vector<Computer> &computers) {
        // Pairing a known computer again moves it to the end with its new details: [A, B] paired
        // with A becomes [B, A].
        std::erase_if(computers, [&](const Computer &c) { return c.id == link.hostID; });
        computers.push_back(computer);
        return true;
    };
    // When the secret cannot be stored, the list is never touched.
    if (!storeSecret(link.secret, link.hostID) || !logged(storedComputers().update(replace, {link.hostID}))) {
        // A secret without its computer, or a stored computer with a secret it never had, is no
        // pairing: the account goes back to what it held.
        if (previousSecret)
            storeSecret(*previousSecret, link.hostID);
        else
            deleteSecret(link.hostID);
        return std::nullopt;
    }
    // A selection that fails to save is only logged; the pairing still stands.
    AppLog::written(sharedDefaults().setString(selectedComputerIDKey, link.hostID), selectedComputerIDKey);
    return computer;
}

void forgetComputer(const QString &id)
{
    const auto remove = [&](std::vector<Computer> &computers) {
        std::erase_if(computers, [&](const Computer &c) { return c.id == id; });
        return true;   // saved even when nothing was removed
    };
    logged(storedComputers().update(remove, {id}));
    deleteSecret(id);

    // Read together with the list, so a computer another writer forgot meanwhile is never selected.
    const bool ok = sharedDefaults().update<QString>(selectedComputerIDKey, [&](std::optional<QString> selected) {
        // Forgetting a computer that is not selected leaves the selection alone.
        if (!selected || *selected != id)
            return selected;
        const auto remaining = loadPairedComputers();
        // With A selected in [A, B, C], forgetting A selects B; an empty list leaves no selection.
        return remaining.empty() ? std::nullopt : std::optional(remaining.front().id);
    });
    AppLog::written(ok, selectedComputerIDKey);
}
