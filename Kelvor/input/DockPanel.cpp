/*
 * Converts DockPanel values to their raw names and back through one shared table.
 */
#include "Kelvor/input/DockPanel.h"

#include "Kelvor/core/RawValues.h"

namespace {

constexpr auto dockPanels = rawValues<DockPanel>("shortcuts", "media");

} // namespace

QString toRaw(DockPanel panel)
{
    return dockPanels.text(panel);
}

std::optional<DockPanel> dockPanelFromRaw(QStringView raw)
{
    return dockPanels.find(raw);
}
