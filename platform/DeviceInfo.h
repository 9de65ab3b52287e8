#pragma once

// What this device calls itself, as the desktop host shows it in its list of phones.

#include <QString>

namespace DeviceInfo {

// The setting in the standard defaults that overrides the name.
inline const QString deviceNameKey = QStringLiteral("deviceName");

// The user-visible device name: the setting when it holds more than blanks, else the machine's
// host name.
QString name();

} // namespace DeviceInfo
