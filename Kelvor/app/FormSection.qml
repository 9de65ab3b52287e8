import QtQuick

// One section of a settings form: a header above, the rows on a rounded panel, a footer below.
// Either text may be empty. A section whose first rows are a list's above it (joinsAbove) meets
// them with square corners.
Column {
    id: section
    property string header
    property string footer
    property bool joinsAbove: false
    property color secondary: Qt.rgba(0.92, 0.92, 0.96, 0.6)
    default property alias rows: panelColumn.data

    spacing: 6

    Text {
        visible: section.header !== ""
        leftPadding: 16
        text: section.header.toUpperCase()
        textFormat: Text.PlainText
        color: section.secondary
        font.pixelSize: 13
    }
    Rectangle {
        width: parent.width
        height: panelColumn.implicitHeight
        radius: 10
        color: "#2c2c2e"
        clip: true
        Rectangle {
            visible: section.joinsAbove
            width: parent.width
            height: parent.radius
            color: parent.color
        }
        Column {
            id: panelColumn
            width: parent.width
        }
    }
    Text {
        visible: section.footer !== ""
        width: parent.width
        leftPadding: 16
        rightPadding: 16
        wrapMode: Text.WordWrap
        text: section.footer
        textFormat: Text.PlainText
        color: section.secondary
        font.pixelSize: 13
    }
}
