#pragma once

// What the widget tests share: applications with icons of a colour, the app-list cache and the
// favourites of a computer, as the app leaves them in the app group.

#include "Kelvor/client/AppCatalogue.h"
#include "Kelvor/core/AppsCache.h"
#include "Kelvor/core/RemoteMessage.h"
#include "Kelvor/core/SharedDefaults.h"
#include "platform/Defaults.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>

#include <optional>
#include <vector>

namespace widgettest {

// A square icon of one colour with a white dot, as PNG bytes.
inline QByteArray iconPng(const QColor &colour)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(0, 0, 64, 64), 14, 14);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(32, 32), 12, 12);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline MacApp app(const QString &name, const QString &bundleID, std::optional<QColor> icon = std::nullopt)
{
    return MacApp{name, bundleID, icon ? std::optional(iconPng(*icon)) : std::nullopt};
}

// Applications "App 1" … "App n" with ids "com.example.app1" …, every other one with an icon.
inline std::vector<MacApp> numberedApps(int count)
{
    std::vector<MacApp> apps;
    for (int i = 1; i <= count; ++i)
        apps.push_back(app(u"App "_qs + QString::number(i), u"com.example.app"_qs + QString::number(i),
                           i % 2 ? std::optional(QColor::fromHsv((i * 37) % 360, 200, 220)) : std::nullopt));
    return apps;
}

inline QStringList idsOf(const std::vector<MacApp> &apps)
{
    QStringList ids;
    for (const MacApp &a : apps)
        ids << a.bundleID;
    return ids;
}

inline void setFavourites(const QString &computerID, const QStringList &bundleIDs)
{
    sharedDefaults().setStringList(AppCatalogue::favoritesKey(computerID), bundleIDs);
}

} // namespace widgettest
