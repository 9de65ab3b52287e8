#pragma once

// The selectable devices (every paired computer, then every paired TV) and the selected one, as the
// app at start-up, the intents and the widgets see them. One rule picks the selection from a list:
// the entry whose id is stored under "selectedComputerID", else the first entry, else none.

#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/TVModel.h"

#include <QString>
#include <optional>
#include <vector>

// The entry of the list with the selected id; else the first; none for an empty list.
template <typename Entry>
std::optional<Entry> selectedOrFirst(const std::vector<Entry> &entries, const std::optional<QString> &selectedID)
{
    if (selectedID) {
        for (const Entry &entry : entries)
            if (entry.id == *selectedID)
                return entry;
    }
    if (entries.empty())
        return std::nullopt;
    return entries.front();
}

// Every paired computer, then every paired TV.
std::vector<Target> allTargets();
// The same of lists in memory: computers in order, then TVs in order.
std::vector<Target> targetsOf(const std::vector<Computer> &computers, const std::vector<TVDevice> &tvs);
// The selected target, else the first, else none.
std::optional<Target> currentTarget();
// The selected computer; none when a TV is selected or nothing is paired; the first computer
// when the selection names nothing paired.
std::optional<Computer> currentComputer();
