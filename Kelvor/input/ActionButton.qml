import QtQuick
import QtQuick.Controls

// A button of the status views, in the bordered (grey) or prominent (filled) style.
Button {
    id: button
    property bool prominent: false
    property string symbol
    property real textSize: 15

    focusPolicy: Qt.NoFocus
    leftPadding: 14
    rightPadding: 14
    topPadding: 8
    bottomPadding: 8
    opacity: enabled ? 1 : 0.4

    contentItem: Row {
        spacing: 6
        SymbolIcon {
            visible: button.symbol !== ""
            anchors.verticalCenter: parent.verticalCenter
            name: button.symbol
            size: button.textSize
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: button.textSize
            font.weight: Font.Medium
        }
    }
    background: Rectangle {
        radius: height / 2
        color: button.prominent ? Qt.rgba(0.04, 0.52, 1, button.down ? 0.7 : 1)
                                : Qt.rgba(1, 1, 1, button.down ? 0.22 : 0.14)
    }
}
