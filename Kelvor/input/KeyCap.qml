import QtQuick

// One key of the keyboard row: a symbol or a face; a latched modifier is filled with the tint.
PressButton {
    id: key
    property string face
    property string symbol
    property bool highlighted: false
    property color tint: "dodgerblue"

    width: Math.max(44, text.implicitWidth + 20)
    height: 44
    selected: highlighted

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: key.highlighted ? key.tint : Qt.rgba(1, 1, 1, 0.12)
    }
    SymbolIcon {
        anchors.fill: parent
        visible: key.symbol !== ""
        name: key.symbol
        size: 16
    }
    Text {
        id: text
        anchors.centerIn: parent
        visible: key.symbol === ""
        text: key.face
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 16
        font.weight: Font.Medium
    }
}
