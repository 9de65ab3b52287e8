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
    // The widest the window lets it be; the title gives way (two lines, then cut) so the dot, the
    // symbol and the latency always stay in sight.
    property real maximumWidth: Infinity
    readonly property real besideTitle: 24 + row.spacing + dot.width + row.spacing + deviceSymbol.width
        + (linkSymbol.visible ? row.spacing + linkSymbol.width : 0) + (latency.visible ? row.spacing + latency.width : 0)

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
            id: dot
            objectName: "pillDot"
            anchors.verticalCenter: parent.verticalCenter
            width: 7
            height: 7
            radius: 3.5
            color: pill.tintColor
            Behavior on color { ColorAnimation { duration: 500 } }
        }
        SymbolIcon { id: deviceSymbol; objectName: "pillSymbol"; anchors.verticalCenter: parent.verticalCenter; name: pill.model.symbol; size: 12 }
        Text {
            id: title
            objectName: "pillTitle"
            anchors.verticalCenter: parent.verticalCenter
            // As wide as the title on one line, measured apart: a width read from the text's own
            // implicit width changes while the text lays itself out, and loops.
            width: Math.max(0, Math.min(Math.ceil(titleWidth.advanceWidth) + 2, pill.maximumWidth - pill.besideTitle))
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            text: pill.model.title
            clip: true
            textFormat: Text.PlainText   // names and sentences from peers are never markup
            color: "white"
            font.pixelSize: 13
            font.weight: Font.Medium
            TextMetrics { id: titleWidth; font: title.font; text: title.text }
        }
        SymbolIcon {
            id: linkSymbol
            objectName: "pillLinkSymbol"
            anchors.verticalCenter: parent.verticalCenter
            visible: pill.model.linkSymbol !== ""
            name: pill.model.linkSymbol
            size: 11
            color: pill.secondary
        }
        LatencyText {
            id: latency
            objectName: "pillLatency"
            anchors.verticalCenter: parent.verticalCenter
            visible: text !== ""
            text: pill.model.latency
            textFormat: Text.PlainText
            color: pill.secondary
            font.pixelSize: 11
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: {
            menuLoader.active = true
            menuLoader.item.open()
        }
    }

    // Made the first time it opens, and kept.
    Loader {
        id: menuLoader
        active: false
        sourceComponent: DeviceMenuPopup {
            objectName: "pillMenu"
            menu: pill.menu
            rows: pill.menu.sectioned
            opener: pill
        }
    }
}
