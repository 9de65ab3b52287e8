#include "KelvorWidgets/DeviceIntents.h"

namespace WidgetDeviceIntents {

std::optional<int> run(const QString &, const QStringList &)
{
    // The app's device intents are not part of this build yet; until they are, no name is one.
    return std::nullopt;
}

} // namespace WidgetDeviceIntents
