import QtQuick

// The trackpad's surface: black, a faint light from the top to the middle, a thin pale edge.
Rectangle {
    id: surface
    objectName: "surfaceBackground"
    property real cornerRadius: 44
    radius: cornerRadius
    color: "black"
    border.width: 1.5
    border.color: Qt.rgba(1, 1, 1, 0.13)

    Rectangle {
        anchors.fill: parent
        anchors.margins: parent.border.width
        radius: Math.max(0, parent.radius - parent.border.width)
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.rgba(1, 1, 1, 0.035) }
            GradientStop { position: 0.5; color: "transparent" }
        }
    }
}
