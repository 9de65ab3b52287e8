/*
 * Draws the widgets' symbols from the Adwaita theme's bitmaps. A table maps each symbol name to an
 * icon, iconFile() finds its file in the system's data folders, and image() uses that bitmap as a
 * stencil for the wanted colour. The image provider at the end takes name, colour and size from a
 * QML image id and calls image(). A symbol that is unknown or not installed ends as a null image
 * at each of these steps.
 */
#include "KelvorWidgets/WidgetSymbols.h"

#include <QPainter>
#include <QStandardPaths>

#include <array>
#include <utility>

namespace {

// Symbol name → the theme icon that stands for it (context folder and icon name).
constexpr std::array<std::pair<const char *, const char *>, 20> table{{
    {"macbook", "devices/computer-symbolic"},
    {"laptopcomputer", "devices/computer-symbolic"},
    {"pc", "devices/video-display-symbolic"},
    {"tv", "devices/tv-symbolic"},
    {"playpause.fill", "actions/media-playback-start-symbolic"},
    {"forward.fill", "actions/media-skip-forward-symbolic"},
    {"backward.fill", "actions/media-skip-backward-symbolic"},
    {"speaker.plus.fill", "status/audio-volume-high-symbolic"},
    {"speaker.minus.fill", "status/audio-volume-low-symbolic"},
    {"speaker.slash.fill", "status/audio-volume-muted-symbolic"},
    {"rectangle.3.group", "actions/view-grid-symbolic"},
    {"arrow.left.square", "actions/go-previous-symbolic"},
    {"arrow.right.square", "actions/go-next-symbolic"},
    {"lock.fill", "status/system-lock-screen-symbolic"},
    {"camera.viewfinder", "legacy/applets-screenshooter-symbolic"},
    {"magnifyingglass", "actions/system-search-symbolic"},
    {"square.on.square", "ui/focus-windows-symbolic"},
    {"sun.max.fill", "status/display-brightness-symbolic"},
    {"sun.min.fill", "status/weather-clear-symbolic"},
    {"arrow.left.arrow.right", "actions/object-flip-horizontal-symbolic"},
}};

const char *themeIcon(QStringView symbol)
{
    // A linear search over the exact name. Several symbols may share an icon, as "macbook" and
    // "laptopcomputer" do.
    for (const auto &[name, icon] : table)
        if (symbol == QLatin1StringView(name))
            return icon;
    return nullptr;
}

} // namespace

namespace WidgetSymbols {

// Lists the names in table order, whether or not their icon files are installed.
QStringList names()
{
    QStringList all;
    for (const auto &[name, icon] : table)
        all << QString::fromLatin1(name);
    return all;
}

QString iconFile(QStringView symbol)
{
    // For "tv" the path looked up is icons/Adwaita/64x64/devices/tv-symbolic.symbolic.png.
    // locate() returns the first match, or an empty string when no data folder has the file.
    const char *icon = themeIcon(symbol);
    if (!icon)
        return {};
    // The theme's largest bitmaps of its symbolic icons: no SVG reader needed.
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                  u"icons/Adwaita/64x64/"_qs + QString::fromLatin1(icon) + u".symbolic.png"_qs);
}

QImage image(QStringView symbol, const QColor &colour, int side)
{
    const QString file = iconFile(symbol);
    QImage mask(file);
    // Stops before the painter, which cannot draw on a null image; a side of zero or less would
    // give one.
    if (file.isEmpty() || mask.isNull() || side <= 0)
        return {};
    // The target format needs an alpha channel, because the composition below works on the alpha
    // alone.
    QImage out = mask.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&out);
    // SourceIn keeps the bitmap's alpha and replaces its colour: where the bitmap is half opaque,
    // opaque red becomes half opaque red, and clear pixels stay clear.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), colour);
    return out;
}

} // namespace WidgetSymbols

QImage SymbolImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    // Split at the last slash: "lock.fill/80ff0000" gives the name "lock.fill" and a red with
    // alpha 80 in hex. Without a slash the index is -1 and the whole id serves as both name and
    // colour text.
    const qsizetype slash = id.lastIndexOf(u'/');
    const QString name = id.left(slash);
    const QColor colour = QColor::fromString(u'#' + id.mid(slash + 1));
    // Symbols are asked for by one side, the longer: 20x40 gives 40, and 0x0 is raised to 1.
    const int side = std::clamp(requestedSize.isValid() ? std::max(requestedSize.width(), requestedSize.height()) : 32, 1, 256);
    // A colour that does not parse falls back to white rather than losing the symbol.
    QImage out = WidgetSymbols::image(name, colour.isValid() ? colour : QColor(Qt::white), side);
    // Reports the size of the picture made, which can differ from the requested one.
    if (size)
        *size = out.size();
    return out;
}
