/*
 * Builds what the widgets show from the shared defaults, the paired devices and the applications
 * cache. The make functions read the stores anew on each call, and the providers wrap their result
 * as a one-entry timeline or as a snapshot, which may give way to a fixed sample in a preview.
 * nextTarget() works out which device follows the selected one, and leaves storing the choice to
 * its caller.
 */
#include "KelvorWidgets/Timelines.h"

#include "Kelvor/client/AppCatalogue.h"
#include "Kelvor/core/AppsCache.h"
#include "Kelvor/core/SharedDefaults.h"
#include "Kelvor/core/TVStore.h"
#include "Kelvor/core/Targets.h"
#include "platform/Defaults.h"

#include <algorithm>

QString ComputerEntry::symbolName() const
{
    if (tv)
        return u"tv"_qs;
    if (computer && computer->platform == HostPlatform::windows)
        return u"pc"_qs;
    // Also the symbol when nothing is paired.
    return u"macbook"_qs;
}

QString ComputerEntry::targetName() const
{
    if (computer)
        return computer->name;
    if (tv)
        return tv->name;
    return pairInvitation;
}

QString ComputerEntry::kindLabel() const
{
    // A TV is looked at first here, whereas targetName() asks the computer first. Without any
    // device the label is "Mac", in line with platform().
    if (tv) {
        switch (tv->brand) {
        case TVBrand::lg: return u"LG webOS"_qs;
        case TVBrand::samsung: return u"Samsung"_qs;
        case TVBrand::androidTV: return u"Android TV"_qs;
        }
    }
    return computer && computer->platform == HostPlatform::windows ? u"Windows"_qs : u"Mac"_qs;
}

HostPlatform ComputerEntry::platform() const
{
    return computer ? computer->platform : HostPlatform::mac;
}

ComputerEntry makeComputerEntry()
{
    ComputerEntry entry;
    entry.date = QDateTime::currentDateTime();
    entry.computer = currentComputer();
    entry.tv = pairedTV(sharedDefaults().string(selectedComputerIDKey));
    entry.count = qsizetype(allTargets().size());
    return entry;
}

AppsEntry makeAppsEntry()
{
    AppsEntry entry;
    entry.date = QDateTime::currentDateTime();
    entry.computer = currentComputer();
    if (!entry.computer)
        return entry;
    // A reference into the entry: entry.computer must not be reassigned while computerID is in
    // use.
    const QString &computerID = entry.computer->id;
    const std::vector<MacApp> apps = readAppsCache(computerID);
    const QStringList favourites =
        sharedDefaults().stringList(AppCatalogue::favoritesKey(computerID)).value_or(QStringList());
    // The limit counts the favourites looked at, not the items found.
    for (const QString &bundleID : favourites.mid(0, maxAppsItems)) {
        // Walking the favourites and searching the cache for each keeps the favourites' order. A
        // favourite missing from the cache is skipped and no later one takes its place: with 20
        // favourites and 3 of the first 16 not cached, the entry has 13 items.
        const auto app = std::find_if(apps.begin(), apps.end(), [&](const MacApp &a) { return a.bundleID == bundleID; });
        if (app == apps.end())
            continue;
        entry.items.push_back({bundleID, app->name, loadAppIcon(bundleID, computerID)});
    }
    return entry;
}

namespace ComputerProvider {

const ComputerEntry &placeholderEntry()
{
    // The date is that of the first call and does not move on afterwards, as the entry is built
    // once.
    static const ComputerEntry entry{QDateTime::currentDateTime(),
                                     Computer{u"preview"_qs, u"MacBook"_qs, HostPlatform::mac, {}, {}}, std::nullopt, 2};
    return entry;
}

ComputerEntry snapshot(bool preview)
{
    // A selected TV is not a computer, so a preview then shows the sample too.
    if (preview && !currentComputer())
        return placeholderEntry();
    return makeComputerEntry();
}

Timeline<ComputerEntry> timeline()
{
    return {{makeComputerEntry()}, ReloadPolicy::never};
}

} // namespace ComputerProvider

namespace AppsProvider {

const AppsEntry &placeholderEntry()
{
    static const AppsEntry entry = [] {
        AppsEntry sample;
        sample.date = QDateTime::currentDateTime();
        sample.computer = ComputerProvider::placeholderEntry().computer;
        for (const QString &name : {u"Safari"_qs, u"Mail"_qs, u"Notes"_qs, u"Music"_qs})
            sample.items.push_back({name, name, QImage()});
        return sample;
    }();
    return entry;
}

AppsEntry snapshot(bool preview)
{
    // The live entry has to be built first, because only the favourites matched against the cache
    // tell whether there are items. A computer without any usable favourite therefore also
    // previews as the sample.
    AppsEntry entry = makeAppsEntry();
    if (preview && entry.items.empty())
        return placeholderEntry();
    return entry;
}

Timeline<AppsEntry> timeline()
{
    return {{makeAppsEntry()}, ReloadPolicy::never};
}

} // namespace AppsProvider

std::optional<Target> nextTarget(const std::vector<Target> &targets, const std::optional<QString> &selectedID)
{
    const std::optional<Target> current = selectedOrFirst(targets, selectedID);
    if (!current)
        return std::nullopt;
    // The remainder wraps the end round to the start: with three devices and the last one current,
    // (2 + 1) % 3 is 0. A single device is followed by itself, so the result is then the device
    // already selected.
    for (size_t i = 0; i < targets.size(); ++i)
        if (targets[i].id == current->id)
            return targets[(i + 1) % targets.size()];
    // Reached only when the current device's id is not found in the list.
    return targets.front();
}

std::optional<Target> nextTarget()
{
    // Reads list and selection itself. The switch to the next device uses the other overload, with
    // the selection handed to it inside the store's update.
    return nextTarget(allTargets(), sharedDefaults().string(selectedComputerIDKey));
}
