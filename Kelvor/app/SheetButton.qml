import QtQuick
import QtQuick.Controls.Basic

// A bordered button of the sheets: tinted label on a light fill.
Button {
    id: button
    property string symbol
    property color tint: "#0a84ff"
    property int fontSize: 15
    property int fontWeight: Font.Normal

    leftPadding: 14
    rightPadding: 14
    topPadding: 8
    bottomPadding: 8
    opacity: enabled ? 1 : 0.4
    // Controls name themselves only while a screen reader runs; the sheets' tests find buttons by it.
    Accessible.name: text

    contentItem: Row {
        spacing: 6
        Text {
            visible: button.symbol !== ""
            text: button.symbol
            textFormat: Text.PlainText
            color: button.tint
            font.pixelSize: button.fontSize
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: button.text
            textFormat: Text.PlainText
            color: button.tint
            font.pixelSize: button.fontSize
            font.weight: button.fontWeight
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        radius: 8
        color: Qt.rgba(1, 1, 1, button.down ? 0.2 : 0.12)
    }
}
