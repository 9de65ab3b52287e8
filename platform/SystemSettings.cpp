#include "platform/SystemSettings.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace SystemSettings {

void openCameraSettings()
{
    // GNOME (and Phosh, which uses its settings program) has a camera page; Plasma's settings open
    // at their start page. Fixed programs and arguments only.
    struct Program {
        QString name;
        QStringList arguments;
    };
    const Program programs[] = {
        {QStringLiteral("gnome-control-center"), {QStringLiteral("camera")}},
        {QStringLiteral("plasma-settings"), {}},
        {QStringLiteral("systemsettings"), {}},
    };
    for (const Program &program : programs) {
        const QString path = QStandardPaths::findExecutable(program.name);
        if (!path.isEmpty() && QProcess::startDetached(path, program.arguments))
            return;
    }
}

} // namespace SystemSettings
