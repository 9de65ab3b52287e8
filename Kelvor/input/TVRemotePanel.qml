import QtQuick

// The compact TV remote: arrows around OK, then back, home, menu and power. Its keys go straight
// to the TV.
Column {
    id: panel
    property var keys: []
    property color tint: "dodgerblue"
    signal pressed(int index)
    spacing: 10

    component RemoteKey: PressButton {
        id: button
        property int index
        readonly property var key: panel.keys[index] || ({})
        objectName: "tvKey:" + key.key
        label: key.label || key.text || ""
        onClicked: panel.pressed(index)
        Rectangle {
            anchors.fill: parent
            radius: button.key.text === "OK" ? 16 : (button.height > 48 ? 16 : 14)
            color: button.key.text === "OK" ? Qt.rgba(panel.tint.r, panel.tint.g, panel.tint.b, 0.22) : Qt.rgba(1, 1, 1, 0.08)
        }
        SymbolIcon {
            anchors.fill: parent
            visible: button.key.icon !== ""
            name: button.key.icon || ""
            size: button.height > 48 ? 20 : 18
            color: button.key.key === "power" ? "#ff453a" : "white"
        }
        Text {
            anchors.centerIn: parent
            visible: button.key.icon === ""
            text: button.key.text || ""
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 18
            font.bold: true
        }
    }

    RemoteKey { index: 0; width: 72; height: 50; anchors.horizontalCenter: parent.horizontalCenter }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 10
        RemoteKey { index: 1; width: 72; height: 50 }
        RemoteKey { index: 2; width: 72; height: 56 }
        RemoteKey { index: 3; width: 72; height: 50 }
    }
    RemoteKey { index: 4; width: 72; height: 50; anchors.horizontalCenter: parent.horizontalCenter }
    Row {
        spacing: 10
        Repeater {
            model: [5, 6, 7, 8]
            delegate: RemoteKey {
                required property int modelData
                index: modelData
                width: (panel.width - 30) / 4
                height: 46
            }
        }
    }
}
