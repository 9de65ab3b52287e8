import QtQuick

// Drawn over the trackpad until it is first touched.
Column {
    objectName: "firstRunHint"
    spacing: 10
    readonly property color secondary: Qt.rgba(0.92, 0.92, 0.96, 0.6)

    SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "hand.point.up.left"; size: 40; color: parent.secondary }
    Text {
        objectName: "firstRunHintTitle"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: "Folosește ecranul ca pe un trackpad"
        textFormat: Text.PlainText
        color: parent.secondary
        font.pixelSize: 17
        font.weight: Font.DemiBold
    }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: "Gesturile sunt în Setări › Gesturi."
        textFormat: Text.PlainText
        color: parent.secondary
        font.pixelSize: 15
    }
}
