import QtQuick

// One widget as the home or lock screen shows it: the black container with the view's tree inside,
// within the content margins of the home-screen families.
Rectangle {
    id: surface
    property var tree: ({ type: "spacer", children: [] })
    property string family: "systemSmall"
    readonly property bool homeScreen: family.startsWith("system")

    color: "black"
    radius: family === "accessoryCircular" ? width / 2 : homeScreen ? 22 : 12
    clip: true

    WidgetNode {
        anchors.fill: parent
        anchors.margins: surface.homeScreen ? 16 : (surface.family === "accessoryRectangular" ? 6 : 0)
        modelData: surface.tree
    }
}
