/*
 * Serves symbol pictures to QML, reading name and colour from the image id and leaving the drawing
 * to SymbolImages.
 */
#include "KelvorWidgets/SymbolImageProvider.h"

#include "Kelvor/core/SymbolImages.h"

#include <algorithm>

QImage SymbolImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const qsizetype slash = id.lastIndexOf(u'/');
    const QString name = id.left(slash);
    const QColor colour = QColor::fromString(u'#' + id.mid(slash + 1));
    // The longer side counts: 48x32 asks for 48, no valid size for 32, and 600x600 is held to 256.
    const int side = std::clamp(requestedSize.isValid() ? std::max(requestedSize.width(), requestedSize.height()) : 32, 1, 256);
    QImage out = SymbolImages::image(name, colour.isValid() ? colour : QColor(Qt::white), side);
    if (size)
        *size = out.size();
    return out;
}
