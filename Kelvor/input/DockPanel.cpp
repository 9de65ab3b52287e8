#include "Kelvor/input/DockPanel.h"

#include <array>

namespace {

constexpr std::array dockPanelNames{"shortcuts", "media"};
static_assert(dockPanelNames.size() == std::size_t(DockPanel::media) + 1);

} // namespace

QString toRaw(DockPanel panel)
{
    return QString::fromLatin1(dockPanelNames[std::size_t(panel)]);
}

std::optional<DockPanel> dockPanelFromRaw(QStringView raw)
{
    for (std::size_t i = 0; i < dockPanelNames.size(); ++i)
        if (raw == QLatin1StringView(dockPanelNames[i]))
            return DockPanel(i);
    return std::nullopt;
}
