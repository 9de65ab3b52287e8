#include "Kelvor/input/SymbolImage.h"

#include "Kelvor/core/Assign.h"
#include "Kelvor/core/SymbolImages.h"

#include <QPainter>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

SymbolImage::SymbolImage(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void SymbolImage::setName(const QString &name)
{
    if (!assign(m_name, name))
        return;
    m_available = SymbolImages::has(name);
    emit nameChanged();
    update();
}

void SymbolImage::setColor(const QColor &color)
{
    if (!assign(m_color, color))
        return;
    emit colorChanged();
    update();
}

void SymbolImage::paint(QPainter *painter)
{
    const double scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const double side = std::min(width(), height());
    const double wanted = side * scale;
    // A size from a layout can be anything a double holds (NaN fails both tests); keep the
    // picture within reason before it becomes a whole number of pixels.
    if (!(side >= 1) || !(wanted >= 1) || !m_available)
        return;
    const int pixels = int(std::lround(std::min(wanted, 1024.0)));
    const QImage picture = SymbolImages::image(m_name, m_color, pixels);
    if (picture.isNull())
        return;
    const QRectF target((width() - side) / 2, (height() - side) / 2, side, side);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, picture);
}
