/*
 * Passes a device intent named on the command line to the app's runIntentCommand, writing to
 * stdout and stderr.
 */
#include "KelvorWidgets/DeviceIntents.h"

#include "Kelvor/app/intents/DeviceIntents.h"
#include "Kelvor/app/intents/IntentCommand.h"

#include <QTextStream>

#include <cstdio>

namespace WidgetDeviceIntents {

std::optional<int> run(const QString &name, const QStringList &options)
{
    // Checked first so that an unknown name stays distinct from any exit code.
    if (!intentInfoNamed(name))
        return std::nullopt;
    QTextStream out(stdout), err(stderr);
    return runIntentCommand(QStringList{name} + options, out, err, u"kelvor-widgets intent"_qs);
}

} // namespace WidgetDeviceIntents
