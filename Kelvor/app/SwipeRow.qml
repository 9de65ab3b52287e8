import QtQuick

// A form row that a swipe to the left forgets: dragged part of the way it shows its "Uită" button
// (a tap on it forgets), dragged most of the way and let go it forgets at once. A tap on the row
// itself is its own action, or, while this or another row of the list shows its button, only
// closes that button. Which row shows its button is the list's to say (open); the row tells it
// when it wants to show it (opened) or wants none shown (dismissed).
Item {
    id: row
    default property alias content: face.data
    property bool open: false
    property bool othersOpen: false
    signal tapped()
    signal forget()
    signal opened()
    signal dismissed()

    readonly property real buttonWidth: 90
    readonly property color destructive: "#ff453a"

    height: 48
    clip: true

    onOpenChanged: if (!drag.active) face.x = open ? -buttonWidth : 0

    Rectangle {
        anchors.fill: parent
        visible: face.x < 0
        color: row.destructive

        // Only the part the face has moved off takes a tap: a tap on the face never reaches it.
        Item {
            objectName: "forgetButton"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: Math.max(0, -face.x)
            Text {
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                text: "Uită"
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 17
                font.weight: Font.DemiBold
            }
            TapHandler { onTapped: row.forget() }
        }
    }

    Rectangle {
        id: face
        objectName: "rowFace"
        width: row.width
        height: row.height
        color: tap.pressed ? "#3a3a3c" : "#2c2c2e"
        Behavior on x {
            enabled: !drag.active
            NumberAnimation { duration: 200; easing.type: Easing.OutCubic }
        }

        DragHandler {
            id: drag
            target: face
            yAxis.enabled: false
            xAxis.minimum: -row.width
            xAxis.maximum: 0
            onActiveChanged: {
                if (active) {
                    if (row.othersOpen)
                        row.dismissed()
                    return
                }
                if (face.x < -row.width * 0.6) {
                    row.forget()
                } else if (face.x < -row.buttonWidth / 2) {
                    face.x = -row.buttonWidth
                    row.opened()
                } else {
                    face.x = 0
                    if (row.open)
                        row.dismissed()
                }
            }
        }
        TapHandler {
            id: tap
            onTapped: {
                if (face.x < 0 || row.open || row.othersOpen) {
                    face.x = 0
                    row.dismissed()
                } else {
                    row.tapped()
                }
            }
        }
    }
}
