import QtQuick
import Kelvor.App
import Kelvor.Input

// One line of the gesture guide, read out as one element; a delegate of the guide's rows.
Row {
    id: row
    required property string symbol
    required property string title
    required property string detail

    width: parent ? parent.width : 0
    padding: 12
    spacing: 14
    Accessible.role: Accessible.StaticText
    Accessible.name: title + ", " + detail

    SymbolIcon {
        anchors.verticalCenter: parent.verticalCenter
        width: 28
        name: row.symbol
        size: 18
        color: "#0a84ff"
    }
    Column {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            text: row.title
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 17
            Accessible.ignored: true
        }
        Text {
            width: row.width - 2 * row.padding - 42
            wrapMode: Text.WordWrap
            text: row.detail
            textFormat: Text.PlainText
            color: Qt.rgba(0.92, 0.92, 0.96, 0.6)
            font.pixelSize: 15
            Accessible.ignored: true
        }
    }
}
