import QtQuick
import Kelvor.Input

// A symbol by its name, drawn as the nearest glyph the system's fonts carry (there is no symbol
// font on Linux), or, where no glyph reads as the thing itself, as the shared picture of it (the
// devices, the remote, an application); an unknown name draws nothing.
Item {
    id: icon
    property string name
    property real size: 17
    property color color: "white"
    property alias font: glyph.font
    // No glyph, and a picture instead.
    readonly property bool drawn: glyphs[name] === undefined && picture.available

    readonly property var glyphs: ({
        "pc": "⊞", "qrcode.viewfinder": "▦", "plus": "+",
        "arrow.left.arrow.right": "⇄", "checkmark": "✓", "wifi": "≋", "dot.radiowaves.left.and.right": "◉",
        "network": "⊕", "antenna.radiowaves.left.and.right": "⌁", "keyboard": "⌨", "command": "⌘",
        "cursorarrow": "➚", "arrow.up.and.down.and.arrow.left.and.right": "✥",
        "playpause": "▶‖", "square.grid.2x2": "▦", "hand.point.up.left": "☝",
        "gearshape": "⚙", "keyboard.chevron.compact.down": "⌄", "arrow.left": "←", "arrow.up": "↑",
        "arrow.down": "↓", "arrow.right": "→", "delete.right": "⌦", "rectangle.3.group": "▤",
        "rectangle.stack": "❐", "arrow.left.square": "⇦", "arrow.right.square": "⇨", "magnifyingglass": "⌕",
        "square.on.square": "❏", "xmark.square": "⊠", "lock": "⚷", "doc.on.doc": "❏", "doc.on.clipboard": "▤",
        "arrow.uturn.backward": "↶", "camera.viewfinder": "◎", "rectangle.split.3x1": "▥", "checklist": "☰",
        "scissors": "✂", "backward.fill": "◀◀", "playpause.fill": "▶‖", "forward.fill": "▶▶",
        "speaker.minus": "◁−", "speaker.slash": "◁✕", "speaker.plus": "◁+", "sun.min": "☼", "sun.max": "☀",
        "chevron.up": "▲", "chevron.left": "◀", "chevron.right": "▶", "chevron.down": "▼", "house": "⌂",
        "line.3.horizontal": "☰", "power": "◉", "display.trianglebadge.exclamationmark": "⚠",
        "hand.point.up.left.fill": "☝",
        "rectangle.on.rectangle": "❐", "captions.bubble": "CC", "house.fill": "⌂", "list.bullet.rectangle": "▤",
        "minus": "−", "speaker.slash.fill": "◁✕", "info.circle": "ℹ", "delete.left": "⌫",
        "play.rectangle.fill": "▶", "n.square.fill": "N", "play.tv.fill": "▷", "sparkles.tv.fill": "✦",
        "music.note": "♪", "music.note.tv.fill": "♫",
        "arrow.clockwise": "↻", "star": "☆", "star.fill": "★", "star.slash": "✧",
        "arrow.up.forward.app": "↗", "hand.tap": "☝", "hand.tap.fill": "✌", "hand.draw": "✍",
        "hand.point.up.left.and.text": "☝", "arrow.up.and.down": "↕", "circle.grid.2x1": "⚇",
        "arrow.up.left.and.arrow.down.right": "⤡", "arrow.left.and.right": "↔", "tortoise": "◂",
        "hare": "▸▸", "square.and.arrow.up": "⇪"
    })

    // A picture stands in the square a glyph of that size would take, and is as tall as the size.
    implicitWidth: drawn ? Math.ceil(size * 1.2) : glyph.implicitWidth
    implicitHeight: drawn ? Math.ceil(size * 1.2) : glyph.implicitHeight
    Accessible.ignored: true

    Text {
        id: glyph
        objectName: "symbolGlyph"
        anchors.fill: parent
        visible: !icon.drawn
        text: icon.glyphs[icon.name] !== undefined ? icon.glyphs[icon.name] : ""
        textFormat: Text.PlainText
        color: icon.color
        font.pixelSize: icon.size
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.ignored: true
    }
    SymbolImage {
        id: picture
        anchors.centerIn: parent
        width: Math.min(parent.width, parent.height, Math.ceil(icon.size))
        height: width
        visible: icon.drawn
        name: icon.name
        color: icon.color
    }
}
