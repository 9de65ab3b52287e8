import QtQuick

// A form row that a swipe to the left forgets: dragged part of the way it shows its "Uită" button
// (a tap on it forgets), dragged most of the way and let go it forgets at once. A tap on the row
// itself is its own action, or closes the revealed button.
Item {
    id: row
    default property alias content: face.data
    signal tapped()
    signal forget()

    readonly property real buttonWidth: 90
    readonly property color destructive: "#ff453a"

    height: 48
    clip: true

    Rectangle {
        objectName: "forgetButton"
        anchors.fill: parent
        visible: face.x < 0
        color: row.destructive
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

    Rectangle {
        id: face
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
                if (active)
                    return
                if (face.x < -row.width * 0.6)
                    row.forget()
                else
                    face.x = face.x < -row.buttonWidth / 2 ? -row.buttonWidth : 0
            }
        }
        TapHandler {
            id: tap
            onTapped: {
                if (face.x < 0)
                    face.x = 0
                else
                    row.tapped()
            }
        }
    }
}
