/*
 * Passes text to and from Qt's clipboard, checking for a null one on each call.
 */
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
    // Qt returns an empty string when the clipboard holds no text.
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

bool setText(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text);
    return true;
}

} // namespace Pasteboard
