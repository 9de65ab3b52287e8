import QtQuick
import QtQuick.Controls.Basic

// A sheet over the main screen: it slides up from the bottom, keeps the taps on it to itself, and
// carries a navigation bar with the inline title, an optional leading item and the confirmation
// button. Its content goes below the bar.
Rectangle {
    id: frame

    property string title
    property string confirmLabel: "Gata"
    property alias leading: leadingSlot.data
    default property alias content: body.data
    signal confirm()

    readonly property color background: "#1c1c1e"
    readonly property color secondary: Qt.rgba(0.92, 0.92, 0.96, 0.6)
    readonly property color tint: "#0a84ff"
    readonly property color orange: "#ff9f0a"
    readonly property color destructive: "#ff453a"

    color: background
    radius: 12
    y: shown ? 10 : (parent ? parent.height : 0)
    height: parent ? parent.height - 10 : 0
    width: parent ? parent.width : 0
    property bool shown: false
    Component.onCompleted: shown = true
    Behavior on y { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }

    // Taps on the sheet stay on the sheet.
    MouseArea { anchors.fill: parent }

    Item {
        id: bar
        width: parent.width
        height: 52
        Item {
            id: leadingSlot
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
        SheetTitle {
            objectName: "sheetTitle"
            from: leadingSlot.x + leadingSlot.width + 8
            to: confirm.x - 8
            text: frame.title
        }
        Button {
            id: confirm
            objectName: "confirmButton"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: frame.confirmLabel
            flat: true
            contentItem: Text {
                text: parent.text
                textFormat: Text.PlainText
                color: frame.tint
                font.pixelSize: 17
                font.weight: Font.DemiBold
            }
            background: Item {}
            onClicked: frame.confirm()
        }
    }

    Item {
        id: body
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
    }
}
