#pragma once

// The panels the dock opens above its bar: the shortcut grid (one table for a Mac host, one for a
// Windows host, each button with the exact message it sends), the media keys, and the compact TV
// remote whose keys go straight to the TV. Constant data and the rule that picks a panel.

#include "Kelvor/core/RemoteMessage.h"
#include "Kelvor/core/TVModel.h"
#include "Kelvor/input/DockPanel.h"

#include <QString>

#include <optional>
#include <vector>

struct ShortcutRow {
    QString icon;
    QString label;   // unique within its table
    RemoteMessage message;
};

struct MediaKey {
    QString icon;
    QString label;
    SpecialKey key = SpecialKey::playPause;
    int row = 1;   // 1 to 3; the third only where there is brightness to change
};

struct TVPanelKey {
    QString icon;    // empty for the text face
    QString text;    // the face when there is no icon
    QString label;   // empty where the face says it all
    TVKey key = TVKey::ok;
};

namespace DockPanels {

// Which panel shows above the dock.
enum class Shown { none, shortcuts, media, tvRemote };
QString toRaw(Shown shown);
// Nothing while the keyboard is up; the shortcuts slot becomes the TV remote while a TV is selected.
Shown shown(std::optional<DockPanel> panel, bool keyboardOn, bool isTV);

// Twelve rows each, three rows of four on screen.
const std::vector<ShortcutRow> &macRows();
const std::vector<ShortcutRow> &windowsRows();
const std::vector<ShortcutRow> &shortcutRows(HostPlatform platform);

// Previous, play or pause, next; volume down, mute, volume up; then brightness down and up.
std::vector<MediaKey> mediaKeys(bool brightness);

// In reading order: up; left, OK, right; down; back, home, menu, power.
const std::vector<TVPanelKey> &tvRemoteKeys();

} // namespace DockPanels
