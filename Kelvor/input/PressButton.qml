import QtQuick

// The press style of the dock and its panels: the content shrinks to 92 % while pressed, springs
// back, and nothing else changes. It never takes the keyboard's focus from the trackpad.
Item {
    id: button
    property alias pressed: area.pressed
    property string label
    property bool selected: false
    default property alias content: face.data
    signal clicked()

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checkable: selected
    Accessible.checked: selected
    Accessible.onPressAction: button.clicked()

    Item {
        id: face
        anchors.fill: parent
        scale: area.pressed ? 0.92 : 1.0
        Behavior on scale { NumberAnimation { duration: 180; easing.type: Easing.OutBack; easing.overshoot: 0.5 } }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
