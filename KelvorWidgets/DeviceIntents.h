#pragma once

// The device intents (turn a TV or a device off, put one to sleep, lock a computer) belong to the
// app; kelvor-widgets serves them from its command line as well, through the app's own code.

#include <QString>
#include <QStringList>

#include <optional>

namespace WidgetDeviceIntents {

// Runs the device intent of that name with its command-line options and gives the exit code;
// none when no device intent has that name.
std::optional<int> run(const QString &name, const QStringList &options);

} // namespace WidgetDeviceIntents
