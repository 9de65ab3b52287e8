import QtQuick

// The host window: every widget of the bundle side by side, each under its name, as they stand
// after the last reload.
Rectangle {
    id: host
    // One entry per widget: { kind, displayName, family, tree, width, height }.
    property var widgets: []

    color: "#1c1c1e"
    implicitWidth: grid.implicitWidth + 32
    implicitHeight: grid.implicitHeight + 32

    Grid {
        id: grid
        anchors.centerIn: parent
        columns: 2
        spacing: 16
        Repeater {
            model: host.widgets
            delegate: Column {
                spacing: 6
                WidgetSurface {
                    objectName: modelData.kind
                    width: modelData.width
                    height: modelData.height
                    family: modelData.family
                    tree: modelData.tree
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: modelData.displayName
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 12
                }
            }
        }
    }
}
