#pragma once

// The symbols that the app and the widgets draw as pictures rather than as a font's glyph: the
// symbolic icons of the Adwaita theme (Debian's adwaita-icon-theme, LGPL-3 or CC BY-SA 3.0) and a
// few drawings of our own, one table mapping each symbol name to its icon. Every icon is a
// single-colour mask, painted in whatever colour the view asks for.

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

namespace SymbolImages {

// Every symbol name of the table.
QStringList names();
// Whether the symbol has a picture here: in the table, and drawn by us or found in the theme.
bool has(QStringView symbol);
// The theme's file for the symbol; empty for a name the table lacks, one of our own drawings, or a
// theme that is missing.
QString iconFile(QStringView symbol);
// The symbol in that colour, fitted into a square of that side; null when there is no icon for it.
QImage image(QStringView symbol, const QColor &colour, int side);

} // namespace SymbolImages
