import QtQuick
import Kelvor.Input

// A symbol of the sheets: the main screen's glyphs and those only the sheets draw.
SymbolIcon {
    readonly property var sheetGlyphs: ({
        "arrow.clockwise": "↻", "app": "▢", "star": "☆", "star.fill": "★", "star.slash": "✧",
        "arrow.up.forward.app": "↗", "hand.tap": "☝", "hand.tap.fill": "✌", "hand.draw": "✍",
        "hand.point.up.left.and.text": "☝", "arrow.up.and.down": "↕", "circle.grid.2x1": "⚇",
        "arrow.up.left.and.arrow.down.right": "⤡", "arrow.left.and.right": "↔", "tortoise": "◂",
        "hare": "▸▸", "square.and.arrow.up": "⇪", "doc.on.doc": "❏"
    })
    text: sheetGlyphs[name] !== undefined ? sheetGlyphs[name] : (glyphs[name] !== undefined ? glyphs[name] : "")
}
