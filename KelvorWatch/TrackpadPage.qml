import QtQuick
import Kelvor.Watch

// The trackpad page: the whole rounded surface takes the drag and the wheel; the icon and the
// status line in its middle take nothing.
Item {
    id: page
    objectName: "trackpadPage"
    required property TrackpadModel model
    required property color accent

    TrackpadSurface {
        id: surface
        objectName: "trackpadSurface"
        anchors.fill: parent
        anchors.margins: 2
        model: page.model
        Accessible.role: Accessible.Pane
        Accessible.name: "Trackpad"

        Rectangle {
            anchors.fill: parent
            radius: 22
            color: Qt.rgba(0.08, 0.08, 0.08, 1)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.12)
        }

        Column {
            anchors.centerIn: parent
            width: parent.width - 16
            spacing: 4

            WatchSymbol {
                objectName: "trackpadIcon"
                anchors.horizontalCenter: parent.horizontalCenter
                name: page.model.icon
                size: 20
                color: page.model.connected ? page.accent : "#8e8e93"
            }
            Text {
                objectName: "trackpadStatus"
                width: parent.width
                text: page.model.status
                clip: true
                textFormat: Text.PlainText
                color: "#8e8e93"
                font.pixelSize: 13
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
    }
}
