/*
 * Trims the setting before testing it, so a stored name of blanks falls through to the host name.
 */
#include "platform/DeviceInfo.h"

#include "platform/Defaults.h"

#include <QSysInfo>

namespace DeviceInfo {

QString name()
{
    const QString chosen = Defaults::standard().string(deviceNameKey).value_or(QString()).trimmed();
    if (!chosen.isEmpty())
        return chosen;
    return QSysInfo::machineHostName();
}

} // namespace DeviceInfo
