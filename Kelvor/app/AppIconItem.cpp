#include "Kelvor/app/AppIconItem.h"

#include "Kelvor/core/AppIcons.h"
#include "Kelvor/core/Assign.h"

#include <QPainter>

AppIconItem::AppIconItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void AppIconItem::setBundleID(const QString &id)
{
    if (!assign(m_bundleID, id))
        return;
    emit sourceChanged();
    lookUp();
}

void AppIconItem::setComputerID(const QString &id)
{
    if (!assign(m_computerID, id))
        return;
    emit sourceChanged();
    lookUp();
}

void AppIconItem::setGeneration(int generation)
{
    if (!assign(m_generation, generation))
        return;
    emit sourceChanged();
    lookUp();
}

void AppIconItem::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    lookUp();
}

void AppIconItem::lookUp()
{
    // Once all initial properties are set: one lookup per tile, not one per property.
    if (!isComponentComplete())
        return;
    const bool had = hasIcon();
    // AppIcons belongs to the main thread, where properties are set; paint() may run on the
    // scene graph's thread and only reads the copy kept here.
    m_image = m_bundleID.isEmpty() ? QImage() : AppIcons::shared().image(m_bundleID, m_computerID);
    if (had != hasIcon())
        emit hasIconChanged();
    update();
}

void AppIconItem::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->drawImage(QRectF(0, 0, width(), height()), m_image);
}
