#pragma once

// How Kelvor wants Qt Quick to deliver touches, set once per process in main() before any window.

#include <QByteArray>
#include <QtGlobal>

namespace TouchDelivery {

// Qt Quick merges the touch moves that arrive within one frame into one event; the trackpad wants
// every sample with its own time and place. Qt reads the setting once, at the process's first
// touch event; a value the environment already gives is left alone.
inline void keepEveryMove()
{
    if (!qEnvironmentVariableIsSet("QML_NO_TOUCH_COMPRESSION"))
        qputenv("QML_NO_TOUCH_COMPRESSION", "1");
}

} // namespace TouchDelivery
