import QtQuick
import QtQuick.Controls.Basic
import Kelvor.App
import Kelvor.Input

// One application of the grid: its icon (a placeholder when it has none), a star on a favourite,
// its name. A tap opens it on the computer; a long press or a right click opens its menu. The
// face shrinks while pressed, as the dock's buttons do.
Item {
    id: tile
    objectName: "appTile-" + bundleID

    property string name
    property string bundleID
    property bool isFavorite
    property string favoriteLabel
    property string favoriteSymbol
    property string computerID
    property int iconGeneration
    signal open()
    signal toggleFavorite()

    implicitHeight: column.implicitHeight

    Accessible.role: Accessible.Button
    Accessible.name: name
    Accessible.description: "Deschide aplicația pe calculator"
    Accessible.checkable: isFavorite
    Accessible.checked: isFavorite
    Accessible.onPressAction: tile.open()

    Column {
        id: column
        width: parent.width
        spacing: 6
        scale: area.pressed ? 0.92 : 1.0
        Behavior on scale { NumberAnimation { duration: 180; easing.type: Easing.OutBack; easing.overshoot: 0.5 } }

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 56
            height: 56

            AppIcon {
                id: icon
                objectName: "appIcon"
                anchors.fill: parent
                bundleID: tile.bundleID
                computerID: tile.computerID
                generation: tile.iconGeneration
            }
            Rectangle {
                objectName: "iconPlaceholder"
                visible: !icon.hasIcon
                anchors.fill: parent
                radius: 12
                color: Qt.rgba(0.46, 0.46, 0.5, 0.24)
                SymbolIcon {
                    anchors.centerIn: parent
                    name: "app"
                    size: 26
                    color: Qt.rgba(0.92, 0.92, 0.96, 0.6)
                }
            }
            Rectangle {
                objectName: "favoriteBadge"
                visible: tile.isFavorite
                x: parent.width - width / 2 + 4
                y: -height / 2 - 4
                width: 16
                height: 16
                radius: 8
                color: "black"
                SymbolIcon {
                    anchors.centerIn: parent
                    name: "star.fill"
                    size: 10
                    color: "#ffd60a"
                    font.bold: true
                }
            }
        }

        Text {
            objectName: "appName"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: tile.name
            clip: true
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 12
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: (mouse) => {
            if (mouse.button === Qt.RightButton)
                menu.popup()
            else
                tile.open()
        }
        onPressAndHold: menu.popup()
    }

    component SymbolMenuItem: MenuItem {
        id: item
        property string symbol
        contentItem: Row {
            spacing: 8
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: item.symbol
                size: 15
                color: "black"
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: item.text
                textFormat: Text.PlainText
                font.pixelSize: 15
            }
        }
    }

    Menu {
        id: menu
        objectName: "tileMenu"
        SymbolMenuItem {
            objectName: "favoriteMenuItem"
            text: tile.favoriteLabel
            symbol: tile.favoriteSymbol
            onTriggered: tile.toggleFavorite()
        }
        SymbolMenuItem {
            objectName: "openMenuItem"
            text: "Deschide pe calculator"
            symbol: "arrow.up.forward.app"
            onTriggered: tile.open()
        }
    }
}
