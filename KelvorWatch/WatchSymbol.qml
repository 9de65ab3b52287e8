import QtQuick

// A symbol by its name, drawn as the nearest glyph the system's fonts carry (there is no symbol
// font on Linux); an unknown name draws nothing.
Text {
    property string name
    property real size: 17

    readonly property var glyphs: ({
        "macbook": "⌨", "pc": "⊞", "tv": "▭", "desktopcomputer": "▭", "checkmark": "✓",
        "cursorarrow.rays": "➚", "iphone.slash": "⊘"
    })

    text: glyphs[name] !== undefined ? glyphs[name] : ""
    textFormat: Text.PlainText
    color: "white"
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
