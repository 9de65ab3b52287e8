#pragma once

// The general pasteboard: the desktop's clipboard.

#include <QString>

#include <optional>

namespace Pasteboard {

// The clipboard's text; none when it holds no text (an empty text counts as none).
std::optional<QString> text();

} // namespace Pasteboard
