#pragma once

// The commands a widget button sends to the current computer or TV: one table gives each its raw
// value, title, symbol, short labels and message. The message is the same on every platform; only
// the short labels differ.

#include "Kelvor/core/RemoteMessage.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

enum class RemoteAction {
    playPause, next, previous, volumeUp, volumeDown, mute, missionControl, spaceLeft, spaceRight,
    lock, screenshot, search, appSwitcher, brightnessUp, brightnessDown,
};

// The case name.
QString toRaw(RemoteAction action);
// Exact match; none for a raw value that names no case.
std::optional<RemoteAction> remoteActionFromRaw(QStringView raw);
// Declaration order, the order the parameter offers them in.
const std::vector<RemoteAction> &allRemoteActions();

namespace RemoteActions {
// The type's title.
inline const QString typeTitle = QStringLiteral("Comandă");
QString title(RemoteAction action);
QString symbol(RemoteAction action);
QString shortLabel(RemoteAction action, HostPlatform platform);
RemoteMessage message(RemoteAction action);
} // namespace RemoteActions
