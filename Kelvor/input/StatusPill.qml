import QtQuick
import Kelvor.Input

// The capsule at the top: the device, its state in a colour, the active link and its latency.
// Tapping it opens the sectioned device menu.
Item {
    id: pill
    objectName: "statusPill"
    required property StatusPillModel model
    required property DeviceMenuModel menu
    required property color tintColor
    readonly property color secondary: Qt.rgba(0.92, 0.92, 0.96, 0.6)

    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 12
    Accessible.role: Accessible.Button
    Accessible.name: title.text

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(0.1, 0.1, 0.1, 1)
        border.width: 0.5
        border.color: Qt.rgba(1, 1, 1, 0.08)
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 7

        Rectangle {
            objectName: "pillDot"
            anchors.verticalCenter: parent.verticalCenter
            width: 7
            height: 7
            radius: 3.5
            color: pill.tintColor
            Behavior on color { ColorAnimation { duration: 500 } }
        }
        SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: pill.model.symbol; size: 12 }
        Text {
            id: title
            objectName: "pillTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: pill.model.title
            textFormat: Text.PlainText   // names and sentences from peers are never markup
            color: "white"
            font.pixelSize: 13
            font.weight: Font.Medium
        }
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: pill.model.linkSymbol !== ""
            name: pill.model.linkSymbol
            size: 11
            color: pill.secondary
        }
        Text {
            objectName: "pillLatency"
            anchors.verticalCenter: parent.verticalCenter
            visible: text !== ""
            text: pill.model.latency
            color: pill.secondary
            font.pixelSize: 11
            font.family: "DejaVu Sans Mono"
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: menuPopup.open()
    }

    DeviceMenuPopup {
        id: menuPopup
        objectName: "pillMenu"
        menu: pill.menu
        rows: pill.menu.sectioned
        opener: pill
    }
}
