#pragma once

// What the widgets show, built from the app group alone (never from the network): the current
// device for the media, shortcuts and computer widgets, the current computer's favourite
// applications for the applications widget. A timeline holds one entry and is never refreshed on
// a schedule: it is rebuilt only when some program asks for a reload of every timeline.

#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/TVModel.h"

#include <QDateTime>
#include <QImage>
#include <QString>

#include <optional>
#include <vector>

struct ComputerEntry {
    QDateTime date;
    std::optional<Computer> computer;   // none when a TV is selected or no computer is paired
    std::optional<TVDevice> tv;         // the paired TV the selection names
    qsizetype count = 0;                // selectable devices: paired computers plus paired TVs

    // "tv", "pc" or "macbook".
    QString symbolName() const;
    // The computer's name, else the TV's, else the invitation to pair.
    QString targetName() const;
    // "LG webOS", "Samsung", "Android TV", "Windows" or "Mac".
    QString kindLabel() const;
    // The platform the action buttons are labelled for: mac without a computer.
    HostPlatform platform() const;
};

struct AppsEntry {
    struct Item {
        QString id;     // the bundle identifier the tile opens
        QString name;
        QImage icon;    // null when the cache has no icon for it
    };
    QDateTime date;
    std::optional<Computer> computer;
    std::vector<Item> items;   // favourite order, at most maxItems
};

// The most favourites an applications entry looks at.
inline constexpr int maxAppsItems = 16;

// The text the widgets show without a device.
inline const QString pairInvitation = QStringLiteral("Asociază în Kelvor");

// Both build synchronously from the stores and never fail: what cannot be read counts as absent.
ComputerEntry makeComputerEntry();
AppsEntry makeAppsEntry();

enum class ReloadPolicy { never };

template <typename Entry>
struct Timeline {
    std::vector<Entry> entries;
    ReloadPolicy policy = ReloadPolicy::never;
};

namespace ComputerProvider {
// "MacBook" with a second device; built on first use and kept.
const ComputerEntry &placeholderEntry();
// In the gallery's preview, the placeholder when there is no computer; otherwise a live entry.
ComputerEntry snapshot(bool preview);
Timeline<ComputerEntry> timeline();
} // namespace ComputerProvider

namespace AppsProvider {
// The sample computer with Safari, Mail, Notes and Music; built on first use and kept.
const AppsEntry &placeholderEntry();
// In the gallery's preview, the placeholder when the live entry has no items.
AppsEntry snapshot(bool preview);
Timeline<AppsEntry> timeline();
} // namespace AppsProvider

// The device after the current one, wrapping round: computers in stored order, then TVs. None with
// nothing paired; the first device when the selection names none.
std::optional<Target> nextTarget();
// The same over a list and a stored selection, for callers that already read them.
std::optional<Target> nextTarget(const std::vector<Target> &targets, const std::optional<QString> &selectedID);
