import QtQuick
import QtQuick.Controls.Basic
import Kelvor.App
import Kelvor.Input

// A titled speed slider: slow at the left, fast at the right, continuous, no number shown.
Column {
    id: speed
    property string title
    property real value
    property real from
    property real to
    signal moved(real value)

    width: parent ? parent.width : 0
    padding: 12
    spacing: 4

    Text {
        text: speed.title
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 17
    }
    Row {
        width: speed.width - 2 * speed.padding
        spacing: 8
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "tortoise"
            size: 15
            color: Qt.rgba(0.92, 0.92, 0.96, 0.6)
        }
        Slider {
            id: slider
            objectName: "slider"
            width: parent.width - 60
            from: speed.from
            to: speed.to
            value: speed.value
            stepSize: 0
            Accessible.name: speed.title
            onMoved: speed.moved(value)
        }
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "hare"
            size: 15
            color: Qt.rgba(0.92, 0.92, 0.96, 0.6)
        }
    }
}
