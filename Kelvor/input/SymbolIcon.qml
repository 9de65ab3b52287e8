import QtQuick

// A symbol by its name, drawn as the nearest glyph the system's fonts carry (there is no symbol
// font on Linux); an unknown name draws nothing.
Text {
    id: icon
    property string name
    property real size: 17

    readonly property var glyphs: ({
        "macbook": "⌨", "pc": "⊞", "tv": "▭", "qrcode.viewfinder": "▦", "plus": "+",
        "arrow.left.arrow.right": "⇄", "checkmark": "✓", "wifi": "≋", "dot.radiowaves.left.and.right": "◉",
        "network": "⊕", "antenna.radiowaves.left.and.right": "⌁", "keyboard": "⌨", "command": "⌘",
        "av.remote": "▯", "cursorarrow": "➚", "arrow.up.and.down.and.arrow.left.and.right": "✥",
        "playpause": "▶‖", "square.grid.2x2": "▦", "display": "▭", "hand.point.up.left": "☝",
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
        "arrow.clockwise": "↻", "app": "▢", "star": "☆", "star.fill": "★", "star.slash": "✧",
        "arrow.up.forward.app": "↗", "hand.tap": "☝", "hand.tap.fill": "✌", "hand.draw": "✍",
        "hand.point.up.left.and.text": "☝", "arrow.up.and.down": "↕", "circle.grid.2x1": "⚇",
        "arrow.up.left.and.arrow.down.right": "⤡", "arrow.left.and.right": "↔", "tortoise": "◂",
        "hare": "▸▸", "square.and.arrow.up": "⇪"
    })

    text: glyphs[name] !== undefined ? glyphs[name] : ""
    textFormat: Text.PlainText
    color: "white"
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
