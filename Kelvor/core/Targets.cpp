/*
 * Joins the paired computers and TVs into one list of selectable devices and resolves the stored
 * selection against it. Both kinds share a single stored id, and the lists are loaded again on
 * each call.
 */
#include "Kelvor/core/Targets.h"

#include "Kelvor/core/SharedDefaults.h"
#include "Kelvor/core/TVStore.h"
#include "platform/Defaults.h"

namespace {

std::optional<QString> storedSelection()
{
    return sharedDefaults().string(selectedComputerIDKey);
}

} // namespace

std::vector<Target> allTargets()
{
    return targetsOf(loadPairedComputers(), loadPairedTVs());
}

std::vector<Target> targetsOf(const std::vector<Computer> &computers, const std::vector<TVDevice> &tvs)
{
    std::vector<Target> targets;
    // Computers come before TVs, each group in its given order.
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
    return selectedOrFirst(allTargets(), storedSelection());
}

std::optional<Computer> currentComputer()
{
    const auto computers = loadPairedComputers();
    const auto selected = storedSelection();
    // Checked first because the computer list alone cannot tell a TV's id from an unknown one.
    if (pairedTV(selected))
        return std::nullopt;   // a TV is selected
    return selectedOrFirst(computers, selected);
}
