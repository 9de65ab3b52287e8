#pragma once

// The symbols the widgets name, drawn with the symbolic icons of the Adwaita theme (Debian's
// adwaita-icon-theme, LGPL-3 or CC BY-SA 3.0) and a few drawings of our own: one table maps each
// symbol name to its icon. Every icon is a single-colour mask, painted in whatever colour the view
// asks for.

#include <QColor>
#include <QImage>
#include <QQuickImageProvider>
#include <QString>
#include <QStringList>

namespace WidgetSymbols {

// Every symbol name of the table.
QStringList names();
// The theme's file for the symbol; empty for a name the table lacks, one of our own drawings, or a
// theme that is missing.
QString iconFile(QStringView symbol);
// The symbol in that colour, fitted into a square of that side; null when there is no icon for it.
QImage image(QStringView symbol, const QColor &colour, int side);

} // namespace WidgetSymbols

// "image://symbol/<name>/<colour as hex digits, alpha first when there is one>"
class SymbolImageProvider : public QQuickImageProvider {
public:
    SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
