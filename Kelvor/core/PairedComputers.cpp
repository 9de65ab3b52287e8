#include "Kelvor/core/PairedComputers.h"

#include "Kelvor/core/JsonSupport.h"
#include "platform/JsonValues.h"
#include "Kelvor/core/PairingLink.h"
#include "Kelvor/core/SecretStore.h"
#include "Kelvor/core/TVStore.h"
#include "platform/Defaults.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

namespace {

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

std::optional<Computer> computerFromJson(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    const auto id = JsonValues::string(object.value(u"id"));
    const auto name = JsonValues::string(object.value(u"name"));
    const auto platformText = JsonValues::string(object.value(u"platform"));
    const auto platform = platformText ? hostPlatformFromRaw(*platformText) : std::nullopt;
    const auto tailscale = JsonValues::stringList(object.value(u"tailscale"));
    const auto lan = JsonValues::stringList(object.value(u"lan"));
    if (!value.isObject() || !id || !name || !platform || !tailscale || !lan)
        return std::nullopt;
    return Computer{*id, *name, *platform, *tailscale, *lan};
}

bool encodable(const Computer &computer)
{
    return json::encodable({computer.id, computer.name}) && json::encodable(computer.tailscale)
        && json::encodable(computer.lan);
}

} // namespace

size_t qHash(const Computer &computer, size_t seed) noexcept
{
    return qHashMulti(seed, computer.id, computer.name, int(computer.platform), computer.tailscale, computer.lan);
}

const Defaults &sharedDefaults()
{
    static const Defaults defaults = Defaults::suite(appGroupID).value_or(Defaults::standard());
    return defaults;
}

std::vector<Computer> loadPairedComputers()
{
    return json::decodeArray<Computer>(sharedDefaults().data(pairedComputersKey), computerFromJson);
}

void savePairedComputers(const std::vector<Computer> &computers)
{
    if (auto bytes = json::encodeArray(computers, computerToJson, encodable))
        sharedDefaults().setData(pairedComputersKey, *bytes);
}

std::optional<Computer> currentComputer()
{
    const auto computers = loadPairedComputers();
    const auto selected = sharedDefaults().string(selectedComputerIDKey);
    if (selected && pairedTV(*selected))
        return std::nullopt;
    if (selected) {
        for (const Computer &computer : computers) {
            if (computer.id == *selected)
                return computer;
        }
    }
    if (computers.empty())
        return std::nullopt;
    return computers.front();
}

Computer rememberComputer(const PairingLink &link)
{
    storeSecret(link.secret, link.hostID);
    auto computers = loadPairedComputers();
    std::erase_if(computers, [&](const Computer &c) { return c.id == link.hostID; });
    const Computer computer{link.hostID, link.name, link.platform, link.tailscale, link.lan};
    computers.push_back(computer);
    savePairedComputers(computers);
    sharedDefaults().setString(selectedComputerIDKey, link.hostID);
    return computer;
}

void forgetComputer(const QString &id)
{
    auto computers = loadPairedComputers();
    std::erase_if(computers, [&](const Computer &c) { return c.id == id; });
    savePairedComputers(computers);
    deleteSecret(id);

    const auto selected = sharedDefaults().string(selectedComputerIDKey);
    if (!selected || *selected != id)
        return;
    const auto remaining = loadPairedComputers();
    if (remaining.empty())
        sharedDefaults().remove(selectedComputerIDKey);
    else
        sharedDefaults().setString(selectedComputerIDKey, remaining.front().id);
}
