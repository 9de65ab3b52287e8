import QtQuick
import QtQuick.Controls
import Kelvor.Input

// The device menu as it opens: its rows come from the model (sectioned for the status pill,
// compact for the connecting view); a device row selects, the add entry asks for pairing.
Popup {
    id: popup
    required property DeviceMenuModel menu
    property var rows: []

    padding: 6
    modal: true
    dim: false
    width: 280
    background: Rectangle {
        color: Qt.rgba(0.17, 0.17, 0.18, 1)
        radius: 14
        border.width: 0.5
        border.color: Qt.rgba(1, 1, 1, 0.1)
    }

    contentItem: Column {
        objectName: "deviceMenuRows"
        Repeater {
            model: popup.rows
            delegate: Item {
                id: row
                required property var modelData
                readonly property string kind: modelData.kind
                readonly property bool actionable: kind === "device" || kind === "add"
                objectName: "menuRow:" + modelData.text
                width: popup.availableWidth
                height: kind === "divider" ? 9 : (kind === "header" ? 28 : 40)

                Rectangle {
                    visible: row.kind === "divider"
                    anchors.centerIn: parent
                    width: parent.width
                    height: 0.5
                    color: Qt.rgba(1, 1, 1, 0.15)
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    visible: area.pressed
                    color: Qt.rgba(1, 1, 1, 0.1)
                }
                Text {
                    visible: row.kind !== "divider"
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    anchors.right: symbol.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData.text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: row.kind === "header" || row.kind === "empty" ? Qt.rgba(0.92, 0.92, 0.96, 0.6) : "white"
                    font.pixelSize: row.kind === "header" ? 13 : 16
                }
                SymbolIcon {
                    id: symbol
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22
                    name: row.modelData.symbol
                }
                MouseArea {
                    id: area
                    anchors.fill: parent
                    enabled: row.actionable
                    onClicked: {
                        popup.close()
                        if (row.kind === "device")
                            popup.menu.choose(row.modelData.id)
                        else
                            popup.menu.addDevice()
                    }
                }
            }
        }
    }
}
