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

    // A view that takes no more height than it needs sits in the middle, as on the phone.
    WidgetNode {
        readonly property real margin: surface.homeScreen ? 16 : (surface.family === "accessoryRectangular" ? 6 : 0)
        readonly property bool tall: surface.tree.expandsHeight === true
        x: margin
        width: surface.width - 2 * margin
        height: tall ? surface.height - 2 * margin : Math.min(implicitHeight, surface.height - 2 * margin)
        y: tall ? margin : (surface.height - height) / 2
        modelData: surface.tree
    }
}
