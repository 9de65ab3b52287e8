#pragma once

// The panel open above the dock. The main screen keeps which one is open; the dock opens and closes it.

#include <QString>
#include <QStringView>

#include <optional>

enum class DockPanel { shortcuts, media };

QString toRaw(DockPanel panel);
std::optional<DockPanel> dockPanelFromRaw(QStringView raw);
