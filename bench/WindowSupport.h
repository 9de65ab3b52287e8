#pragma once

// What the benchmarks that drive the app's window share: a wait for its next frame.

#include "BenchSupport.h"

#include <QQuickWindow>

namespace bench {

// Processes events until the window has drawn a frame after this call.
inline bool nextFrame(QQuickWindow &window)
{
    bool drawn = false;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { drawn = true; });
    window.update();
    const bool ok = spinUntil([&] { return drawn; });
    QObject::disconnect(connection);
    return ok;
}

} // namespace bench
