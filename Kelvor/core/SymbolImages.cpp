#include "Kelvor/core/SymbolImages.h"

#include <QPainter>
#include <QStandardPaths>

#include <array>
#include <utility>

namespace {

// Symbol name → the theme icon that stands for it (context folder and icon name), or one of our
// own drawings ("drawn:…") where the theme has no icon that tells the devices apart: its computer,
// display and TV icons are one and the same monitor.
constexpr std::array<std::pair<const char *, const char *>, 23> table{{
    {"macbook", "drawn:laptop"},
    {"laptopcomputer", "drawn:laptop"},
    {"pc", "devices/video-display-symbolic"},
    {"tv", "drawn:tv"},
    {"av.remote", "devices/multimedia-player-symbolic"},   // an upright handset with a play key
    {"display", "devices/video-display-symbolic"},
    {"app", "mimetypes/application-x-executable-symbolic"},   // an application that has no icon of its own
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

const char *iconOf(QStringView symbol)
{
    for (const auto &[name, icon] : table)
        if (symbol == QLatin1StringView(name))
            return icon;
    return nullptr;
}

constexpr QLatin1StringView drawnPrefix("drawn:");

// Our own masks, on the theme's 64-pixel grid with its stroke of about 4 pixels.
QImage drawnMask(QLatin1StringView name)
{
    QImage mask(64, 64, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    if (name == QLatin1StringView("laptop")) {
        painter.drawRoundedRect(QRectF(12, 14, 40, 27), 3, 3);   // the lid
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(4, 45, 56, 5), 2.5, 2.5);   // the base
    } else if (name == QLatin1StringView("tv")) {
        painter.drawRoundedRect(QRectF(5, 12, 54, 34), 3, 3);   // the screen
        painter.drawLine(QPointF(20, 53), QPointF(44, 53));      // the stand
        painter.drawLine(QPointF(32, 46), QPointF(32, 53));
    }
    painter.end();   // before the image is handed on, or its paint engine goes with the copy
    return mask;
}

QImage maskOf(QStringView symbol)
{
    const char *icon = iconOf(symbol);
    if (!icon)
        return {};
    const QLatin1StringView name(icon);
    if (name.startsWith(drawnPrefix))
        return drawnMask(name.mid(drawnPrefix.size()));
    const QString file = SymbolImages::iconFile(symbol);
    return file.isEmpty() ? QImage() : QImage(file);
}

} // namespace

namespace SymbolImages {

QStringList names()
{
    QStringList all;
    for (const auto &[name, icon] : table)
        all << QString::fromLatin1(name);
    return all;
}

bool has(QStringView symbol)
{
    const char *icon = iconOf(symbol);
    return icon && (QLatin1StringView(icon).startsWith(drawnPrefix) || !iconFile(symbol).isEmpty());
}

QString iconFile(QStringView symbol)
{
    const char *icon = iconOf(symbol);
    if (!icon || QLatin1StringView(icon).startsWith(drawnPrefix))
        return {};
    // The theme's largest bitmaps of its symbolic icons: no SVG reader needed.
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                  u"icons/Adwaita/64x64/"_qs + QString::fromLatin1(icon) + u".symbolic.png"_qs);
}

QImage image(QStringView symbol, const QColor &colour, int side)
{
    const QImage mask = maskOf(symbol);
    if (mask.isNull() || side <= 0)
        return {};
    QImage out = mask.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), colour);
    painter.end();
    return out;
}

} // namespace SymbolImages
