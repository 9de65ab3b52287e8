import QtQuick
import Kelvor.Input

// The dock: the open panel above, then the bar or, while the keyboard is up, the keyboard row.
// Everything it shows and does is the model's.
Item {
    id: dock
    objectName: "dock"
    required property DockModel model
    readonly property color tint: Qt.rgba(0.04, 0.52, 1, 1)

    enabled: model.enabled
    opacity: model.opacity
    implicitHeight: column.implicitHeight
    height: implicitHeight

    Column {
        id: column
        width: parent.width
        anchors.bottom: parent.bottom
        spacing: 10

        Rectangle {
            id: panelBox
            objectName: "dockPanel"
            width: parent.width
            visible: dock.model.panel !== ""
            height: visible ? panelLoader.implicitHeight + 28 : 0
            radius: 28
            color: Qt.rgba(0.08, 0.08, 0.08, 1)

            Loader {
                id: panelLoader
                x: 14
                y: 14
                width: parent.width - 28
                sourceComponent: dock.model.panel === "shortcuts" ? shortcutsPanel
                               : dock.model.panel === "media" ? mediaPanel
                               : dock.model.panel === "tvRemote" ? tvPanel : null
            }
        }

        Rectangle {
            objectName: "dockFace"
            width: parent.width
            height: 58
            radius: height / 2
            color: Qt.rgba(0.1, 0.1, 0.1, 1)
            border.width: 0.5
            border.color: Qt.rgba(1, 1, 1, 0.08)

            Row {
                objectName: "dockBar"
                visible: !dock.model.keyboardOn
                anchors.centerIn: parent
                spacing: 4
                Repeater {
                    model: dock.model.bar
                    delegate: PressButton {
                        id: barButton
                        required property var modelData
                        objectName: "dockButton:" + modelData.action
                        width: 46
                        height: 46
                        label: modelData.label
                        selected: modelData.selected
                        onClicked: dock.model.tapButton(modelData.action)
                        Rectangle {
                            anchors.fill: parent
                            radius: 14
                            color: Qt.rgba(0.04, 0.52, 1, 0.18)
                            visible: barButton.selected
                        }
                        SymbolIcon {
                            anchors.fill: parent
                            name: barButton.modelData.symbol
                            size: 19
                            color: barButton.selected ? dock.tint : "white"
                        }
                    }
                }
            }

            Item {
                objectName: "keyboardRow"
                visible: dock.model.keyboardOn
                anchors.fill: parent
                anchors.margins: 6

                Flickable {
                    anchors.left: parent.left
                    anchors.right: hide.left
                    anchors.rightMargin: 6
                    height: parent.height
                    contentWidth: keys.implicitWidth + 12
                    clip: true
                    flickableDirection: Flickable.HorizontalFlick
                    Row {
                        id: keys
                        x: 6
                        spacing: 6
                        Repeater {
                            model: dock.model.keys
                            delegate: KeyCap {
                                required property var modelData
                                required property int index
                                objectName: "key:" + modelData.label
                                face: modelData.text
                                symbol: modelData.symbol
                                label: modelData.label
                                highlighted: modelData.highlighted
                                tint: dock.tint
                                onClicked: dock.model.tapKey(index)
                            }
                        }
                    }
                }
                KeyCap {
                    id: hide
                    objectName: "key:hide"
                    anchors.right: parent.right
                    symbol: dock.model.hideKey.symbol
                    label: dock.model.hideKey.label
                    tint: dock.tint
                    onClicked: dock.model.tapHideKey()
                }
            }
        }
    }

    Component {
        id: shortcutsPanel
        Grid {
            columns: 4
            spacing: 8
            Repeater {
                model: dock.model.shortcutCells
                delegate: PressButton {
                    id: cell
                    required property var modelData
                    required property int index
                    objectName: "shortcut:" + modelData.label
                    width: (panelLoader.width - 24) / 4
                    height: 64
                    label: modelData.label
                    onClicked: dock.model.tapShortcut(index)
                    Rectangle { anchors.fill: parent; radius: 16; color: Qt.rgba(1, 1, 1, 0.08) }
                    Column {
                        anchors.centerIn: parent
                        spacing: 4
                        SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; height: 24; name: cell.modelData.icon; size: 20 }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: cell.width - 6
                            horizontalAlignment: Text.AlignHCenter
                            text: cell.modelData.label
                            textFormat: Text.PlainText
                            color: "white"
                            font.pixelSize: 12
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 10   // about 80 % of the caption size; past that it is cut
                            maximumLineCount: 1
                            elide: Text.ElideRight
                        }
                    }
                }
            }
        }
    }

    Component {
        id: mediaPanel
        Column {
            spacing: 12
            Repeater {
                model: [1, 2, 3]
                delegate: Row {
                    id: mediaRow
                    required property int modelData
                    readonly property var rowKeys: dock.model.mediaKeys.filter(k => k.row === modelData)
                    visible: rowKeys.length > 0
                    spacing: 10
                    Repeater {
                        model: mediaRow.rowKeys
                        delegate: PressButton {
                            id: mediaKey
                            required property var modelData
                            readonly property bool emphasised: modelData.icon === "playpause.fill"
                            objectName: "mediaKey:" + modelData.label
                            width: (panelLoader.width - 10 * (mediaRow.rowKeys.length - 1)) / mediaRow.rowKeys.length
                            height: 62
                            label: modelData.label
                            onClicked: dock.model.tapMediaKey(dock.model.mediaKeys.findIndex(k => k.label === modelData.label))
                            Rectangle { anchors.fill: parent; radius: 18; color: Qt.rgba(1, 1, 1, mediaKey.emphasised ? 0.14 : 0.08) }
                            SymbolIcon {
                                anchors.fill: parent
                                name: mediaKey.modelData.icon
                                size: mediaKey.emphasised ? 28 : 22
                                font.bold: mediaKey.emphasised
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: tvPanel
        TVRemotePanel {
            width: panelLoader.width
            keys: dock.model.tvKeys
            tint: dock.tint
            onPressed: index => dock.model.tapTVKey(index)
        }
    }
}
