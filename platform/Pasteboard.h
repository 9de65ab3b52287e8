#pragma once

// The general pasteboard: the desktop's clipboard.

#include <QString>

#include <optional>

namespace Pasteboard {

// The clipboard's text; none when it holds no text (an empty text counts as none).
std::optional<QString> text();

// Puts the text on the clipboard; false when there is no clipboard to put it on.
bool setText(const QString &text);

} // namespace Pasteboard
