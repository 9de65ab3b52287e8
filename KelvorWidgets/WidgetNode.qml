import QtQuick
import QtQuick.Layouts

// One node of a widget's view tree (WidgetViews.h), drawn with everything inside it. The tree
// decides; this file only places and paints.
Loader {
    id: root
    required property var modelData
    readonly property var node: modelData
    // The layout this node sits in: "column", "row", "grid" or none.
    readonly property string parentType: parent && parent.nodeKind !== undefined ? parent.nodeKind : ""
    readonly property bool wide: node.expandsWidth === true
    readonly property bool tall: node.expandsHeight === true

    // A text in a column takes the column's width, so it wraps or elides there; its alignment
    // keeps it where the column puts it.
    Layout.fillWidth: node.type === "spacer" ? parentType === "row"
                                             : node.fullWidth === true || wide || (node.type === "text" && parentType === "column")
    Layout.fillHeight: node.type === "spacer" ? parentType === "column" : tall
    // Flexible neighbours start from the same size, so they share the room evenly.
    Layout.preferredWidth: wide && parentType === "row" ? 1 : -1
    Layout.preferredHeight: tall && parentType === "column" ? 1 : -1
    Layout.minimumWidth: 0
    Layout.minimumHeight: node.minHeight > 0 ? node.minHeight : 0
    Layout.alignment: parentType === "column" ? ((parent.leading ? Qt.AlignLeft : Qt.AlignHCenter) | Qt.AlignVCenter)
                                              : (Qt.AlignHCenter | Qt.AlignVCenter)
    width: parentType === "grid" ? parent.cellWidth : undefined

    function colour(style) {
        switch (style) {
        case "secondary": return Qt.rgba(0.92, 0.92, 0.96, 0.6)
        case "tint": return "#0a84ff"
        default: return "white"
        }
    }
    function weight(name) {
        switch (name) {
        case "light": return Font.Light
        case "medium": return Font.Medium
        case "semibold": return Font.DemiBold
        default: return Font.Normal
        }
    }
    function symbolSource(name, style) {
        return "image://symbol/" + name + "/" + String(colour(style)).substring(1)
    }

    sourceComponent: {
        switch (node.type) {
        case "column": return columnView
        case "row": return rowView
        case "grid": return gridView
        case "text": return textView
        case "symbol": return symbolView
        case "label": return labelView
        case "icon": return iconView
        case "accessoryBackground": return accessoryView
        case "button": return buttonView
        default: return spacerView
        }
    }

    // A stack given more room than it takes keeps its content together in the middle of it.
    Component {
        id: columnView
        Item {
            implicitWidth: column.implicitWidth
            implicitHeight: column.implicitHeight
            ColumnLayout {
                id: column
                readonly property string nodeKind: "column"
                readonly property bool leading: root.node.leading
                width: parent.width
                height: root.node.tallContent ? parent.height : Math.min(implicitHeight, parent.height)
                y: (parent.height - height) / 2
                spacing: root.node.spacing
                Repeater { model: root.node.children; delegate: Qt.createComponent("WidgetNode.qml") }
            }
        }
    }
    Component {
        id: rowView
        Item {
            implicitWidth: row.implicitWidth
            implicitHeight: row.implicitHeight
            RowLayout {
                id: row
                readonly property string nodeKind: "row"
                width: root.node.wideContent ? parent.width : Math.min(implicitWidth, parent.width)
                height: parent.height
                x: (parent.width - width) / 2
                spacing: root.node.spacing
                Repeater { model: root.node.children; delegate: Qt.createComponent("WidgetNode.qml") }
            }
        }
    }
    Component {
        id: gridView
        Grid {
            readonly property string nodeKind: "grid"
            readonly property real cellWidth: Math.max(10, (width - (columns - 1) * columnSpacing) / columns)
            columns: root.node.columns
            columnSpacing: root.node.spacing
            rowSpacing: root.node.spacing
            Repeater { model: root.node.children; delegate: Qt.createComponent("WidgetNode.qml") }
        }
    }
    Component { id: spacerView; Item {} }
    Component {
        id: textView
        Text {
            text: root.node.text
            clip: true
            textFormat: Text.PlainText
            color: root.colour(root.node.style)
            font.pixelSize: root.node.font.size
            font.weight: root.weight(root.node.font.weight)
            maximumLineCount: root.node.lineLimit > 0 ? root.node.lineLimit : 100
            wrapMode: root.node.lineLimit === 1 ? Text.NoWrap : Text.Wrap
            elide: Text.ElideRight
            fontSizeMode: root.node.minScale < 1 ? Text.HorizontalFit : Text.FixedSize
            minimumPixelSize: Math.floor(root.node.font.size * root.node.minScale)
            horizontalAlignment: root.parentType === "column" && !root.parent.leading ? Text.AlignHCenter : Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
        }
    }
    Component {
        id: symbolView
        Item {
            readonly property real side: Math.round(root.node.font.size * 1.15)
            implicitWidth: side
            implicitHeight: side
            Image {
                anchors.centerIn: parent
                width: parent.side
                height: parent.side
                source: root.symbolSource(root.node.symbol, root.node.style)
                cache: false
                sourceSize: Qt.size(parent.side, parent.side)
                fillMode: Image.PreserveAspectFit
            }
        }
    }
    Component {
        id: labelView
        Item {
            implicitWidth: label.implicitWidth
            implicitHeight: label.implicitHeight
            Row {
                id: label
                anchors.centerIn: parent
                spacing: 4
                Image {
                    readonly property real side: Math.round(root.node.font.size * 1.1)
                    anchors.verticalCenter: parent.verticalCenter
                    width: side
                    height: side
                    source: root.symbolSource(root.node.symbol, root.node.style)
                cache: false
                    sourceSize: Qt.size(side, side)
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.node.text
                    clip: true
                    textFormat: Text.PlainText
                    color: root.colour(root.node.style)
                    font.pixelSize: root.node.font.size
                    font.weight: root.weight(root.node.font.weight)
                    elide: Text.ElideRight
                }
            }
        }
    }
    Component {
        id: iconView
        Item {
            implicitWidth: root.node.side
            implicitHeight: root.node.side
            Image {
                anchors.centerIn: parent
                width: root.node.side
                height: root.node.side
                visible: root.node.hasIcon
                source: root.node.hasIcon ? "image://appicon/" + encodeURIComponent(root.node.iconID) : ""
                sourceSize: Qt.size(root.node.side * 2, root.node.side * 2)
                fillMode: Image.PreserveAspectFit
                cache: false
                smooth: true
            }
            Rectangle {
                anchors.centerIn: parent
                width: root.node.side
                height: root.node.side
                visible: !root.node.hasIcon
                radius: 10
                color: Qt.rgba(1, 1, 1, 0.12)
            }
        }
    }
    Component {
        id: accessoryView
        Rectangle {
            implicitWidth: 40
            implicitHeight: 40
            radius: Math.min(width, height) / 2
            color: Qt.rgba(1, 1, 1, 0.16)
            Repeater {
                model: root.node.children
                delegate: Image {
                    readonly property real side: Math.round(modelData.font.size * 1.15)
                    anchors.centerIn: parent
                    width: side
                    height: side
                    source: root.symbolSource(modelData.symbol, modelData.style)
                    cache: false
                    sourceSize: Qt.size(side, side)
                }
            }
        }
    }
    Component {
        id: buttonView
        Item {
            id: button
            readonly property var content: root.node.children.length > 0 ? root.node.children[0] : null
            readonly property bool stretches: root.node.fill || root.node.fullWidth || (content !== null && content.fullWidth)
            implicitWidth: contentLoader.implicitWidth + (background.visible ? 12 : 0)
            implicitHeight: Math.max(root.node.minHeight, contentLoader.implicitHeight + (background.visible ? 8 : 0))
            Accessible.role: Accessible.Button
            Accessible.name: root.node.accessibilityLabel

            Rectangle {
                id: background
                anchors.fill: parent
                visible: root.node.background !== undefined
                radius: !visible ? 0 : root.node.background.capsule ? height / 2 : root.node.background.radius
                color: {
                    if (!visible)
                        return "transparent"
                    const c = Qt.color(root.colour(root.node.background.colour))
                    return Qt.rgba(c.r, c.g, c.b, root.node.background.opacity)
                }
            }
            Loader {
                id: contentLoader
                readonly property string nodeKind: ""
                anchors.centerIn: button.stretches ? undefined : parent
                anchors.fill: button.stretches ? parent : undefined
                anchors.margins: button.stretches && background.visible && !root.node.fill ? 6 : 0
            }
            // The label is a node like any other, drawn by this same file.
            function load() {
                if (content)
                    contentLoader.setSource("WidgetNode.qml", {"modelData": content})
                else
                    contentLoader.source = ""
            }
            onContentChanged: load()
            Component.onCompleted: load()
            MouseArea {
                anchors.fill: parent
                onClicked: widgetActions.run(root.node.intent)
            }
        }
    }
}
