import QtQuick
import Kelvor.Watch

// The devices page: its title, then a hint when the phone has no device, else one row per device
// with a checkmark at the selected one. Names come from the phone and are shown as plain text.
Item {
    id: page
    objectName: "devicesPage"
    required property DevicesModel model
    required property color accent

    Flickable {
        anchors.fill: parent
        anchors.margins: 4
        contentHeight: list.height
        clip: true

        Column {
            id: list
            width: parent.width
            spacing: 4

            Text {
                objectName: "devicesTitle"
                text: "Dispozitive"
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 17
                font.bold: true
                leftPadding: 6
                bottomPadding: 4
            }
            Text {
                objectName: "devicesEmpty"
                visible: page.model.empty
                width: parent.width
                text: "Asociază un calculator în Kelvor pe iPhone."
                textFormat: Text.PlainText
                color: "#8e8e93"
                font.pixelSize: 13
                wrapMode: Text.Wrap
                leftPadding: 6
                rightPadding: 6
            }
            Repeater {
                model: page.model.rows
                delegate: Rectangle {
                    id: row
                    required property string deviceID
                    required property string name
                    required property string symbol
                    required property bool selected
                    objectName: "device:" + deviceID
                    width: list.width
                    height: 40
                    radius: 10
                    color: tap.pressed ? "#3a3a3c" : "#222224"
                    Accessible.role: Accessible.Button
                    Accessible.name: name

                    Row {
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6
                        WatchSymbol { name: row.symbol; size: 15 }
                        Text {
                            text: row.name
                            clip: true
                            textFormat: Text.PlainText
                            color: "white"
                            font.pixelSize: 15
                            elide: Text.ElideRight
                            width: row.width - 64
                        }
                    }
                    WatchSymbol {
                        objectName: "checkmark:" + row.deviceID
                        visible: row.selected
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        name: "checkmark"
                        size: 15
                        color: page.accent
                    }
                    MouseArea {
                        id: tap
                        anchors.fill: parent
                        onClicked: page.model.select(row.deviceID)
                    }
                }
            }
        }
    }
}
