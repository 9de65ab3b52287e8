#include "platform/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace Pasteboard {

std::optional<QString> text()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return std::nullopt;
    QString text = clipboard->text();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace Pasteboard
