import QtQuick
import QtQuick.Controls.Basic
import Kelvor.App
import Kelvor.Input

// The full TV remote: power and its neighbours, the direction pad, back, home and guide, the
// volume and channel rockers, the digit pad on demand, the transport keys and the TV's
// applications. Every key's face, label and command are the model's (TVRemoteModel); this file
// only places and binds.
Rectangle {
    id: sheet
    objectName: "tvRemoteView"

    required property TVRemoteModel model

    readonly property color accent: "#0a84ff"
    readonly property color secondary: Qt.rgba(0.92, 0.92, 0.96, 0.6)
    readonly property color keyFill: Qt.rgba(0.11, 0.11, 0.11, 1)
    readonly property color padFill: Qt.rgba(0.10, 0.10, 0.10, 1)
    readonly property color edge: Qt.rgba(1, 1, 1, 0.08)
    readonly property int springMs: 500

    function accentAt(alpha) { return Qt.rgba(accent.r, accent.g, accent.b, alpha) }

    color: "black"
    radius: 12
    clip: true
    width: parent ? parent.width : 0
    height: parent ? parent.height - 10 : 0
    // Slides up when it comes, follows a pull on its top, and goes when pulled far enough.
    property bool shown: false
    y: shown ? 10 + Math.max(0, pull.translation.y) : (parent ? parent.height : 0)
    Component.onCompleted: shown = true
    Behavior on y { enabled: !pull.active; NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }

    // Taps on the sheet stay on the sheet.
    MouseArea { anchors.fill: parent }

    // One key: a symbol or a text face on a rounded fill; it calls nothing itself.
    component RemoteKey: PressButton {
        id: key
        property var face: ({})
        property bool highlighted: false
        readonly property bool filled: face.prominent === true || highlighted
        readonly property color foreground: face.red === true ? "#ff453a" : filled ? sheet.accent : "white"
        label: face.label || ""
        selected: highlighted
        implicitWidth: 52
        implicitHeight: 52
        Rectangle {
            anchors.fill: parent
            radius: 16
            color: key.filled ? sheet.accentAt(0.22) : sheet.keyFill
        }
        SymbolIcon {
            anchors.fill: parent
            visible: (key.face.symbol || "") !== ""
            name: key.face.symbol || ""
            size: 19
            color: key.foreground
        }
        Text {
            anchors.centerIn: parent
            visible: (key.face.symbol || "") === ""
            text: key.face.text || ""
            textFormat: Text.PlainText
            color: key.foreground
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
    }
    // A key that sends its command.
    component CommandKey: RemoteKey {
        onClicked: sheet.model.pressKey(face.key)
    }
    // A key that shares its row's width with the row's other wide keys.
    component WideKey: CommandKey {
        property int share: 3
        width: parent ? (parent.width - (share - 1) * 12) / share : implicitWidth
    }

    // One half of a rocker: its whole rectangle takes the press.
    component RockerHalf: PressButton {
        id: half
        property var face: ({})
        label: face.label || ""
        width: parent.width
        height: 64
        onClicked: sheet.model.pressKey(face.key)
        SymbolIcon {
            anchors.fill: parent
            name: half.face.symbol || ""
            size: 22
            font.weight: Font.DemiBold
        }
    }
    component Rocker: Rectangle {
        id: rocker
        property string title
        property var up: ({})
        property var down: ({})
        width: 76
        height: rockerColumn.height
        radius: width / 2
        color: sheet.padFill
        border.width: 1
        border.color: sheet.edge
        Column {
            id: rockerColumn
            width: parent.width
            RockerHalf { face: rocker.up }
            Text {
                width: parent.width
                topPadding: 4
                bottomPadding: 4
                horizontalAlignment: Text.AlignHCenter
                text: rocker.title
                textFormat: Text.PlainText
                color: sheet.secondary
                font.pixelSize: 11
                font.weight: Font.Bold
            }
            RockerHalf { face: rocker.down }
        }
    }

    // The drag indicator and the inline title with the confirmation button.
    Item {
        id: bar
        objectName: "remoteBar"
        width: parent.width
        height: 52
        DragHandler {
            id: pull
            target: null
            xAxis.enabled: false
            onActiveChanged: if (!active && translation.y > 120) sheet.model.close()
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 5
            width: 36
            height: 5
            radius: 2.5
            color: Qt.rgba(1, 1, 1, 0.3)
        }
        SheetTitle {
            objectName: "remoteTitle"
            from: 16
            to: done.x - 8
            text: sheet.model.title
            textFormat: Text.PlainText
        }
        SheetButton {
            id: done
            objectName: "remoteDone"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: "Gata"
            fontSize: 17
            fontWeight: Font.DemiBold
            background: Item {}
            onClicked: sheet.model.close()
        }
    }

    Flickable {
        id: scroll
        objectName: "remoteScroll"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: content.height + 8 + 28
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            x: 20
            y: 8
            width: scroll.width - 40
            spacing: 22

            // Power on the left, the other three on the right.
            Item {
                width: parent.width
                height: 52
                CommandKey { face: sheet.model.keys["power"] }
                Row {
                    anchors.right: parent.right
                    spacing: 12
                    CommandKey { face: sheet.model.keys["input"] }
                    CommandKey { face: sheet.model.keys["settings"] }
                    CommandKey { face: sheet.model.keys["captions"] }
                }
            }

            // The direction pad.
            Item {
                id: dpad
                objectName: "dpad"
                readonly property real size: 236
                anchors.horizontalCenter: parent.horizontalCenter
                width: size
                height: size

                component Arrow: PressButton {
                    id: arrow
                    property var face: ({})
                    property real dx: 0
                    property real dy: 0
                    label: face.label || ""
                    width: 64
                    height: 64
                    x: dpad.size / 2 + dx * 0.34 * dpad.size - width / 2
                    y: dpad.size / 2 + dy * 0.34 * dpad.size - height / 2
                    onClicked: sheet.model.pressKey(face.key)
                    SymbolIcon {
                        anchors.fill: parent
                        name: arrow.face.symbol || ""
                        size: 24
                        font.weight: Font.DemiBold
                    }
                }

                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: sheet.padFill
                    border.width: 1
                    border.color: sheet.edge
                }
                Arrow { face: sheet.model.keys["up"]; dy: -1 }
                Arrow { face: sheet.model.keys["down"]; dy: 1 }
                Arrow { face: sheet.model.keys["left"]; dx: -1 }
                Arrow { face: sheet.model.keys["right"]; dx: 1 }
                PressButton {
                    id: ok
                    readonly property var face: sheet.model.keys["ok"]
                    anchors.centerIn: parent
                    width: 0.38 * dpad.size
                    height: width
                    label: face.label
                    onClicked: sheet.model.pressKey(face.key)
                    Rectangle {
                        anchors.fill: parent
                        radius: width / 2
                        color: sheet.accentAt(0.25)
                    }
                    Text {
                        anchors.centerIn: parent
                        text: ok.face.text
                        textFormat: Text.PlainText
                        color: sheet.accent
                        font.pixelSize: 22
                        font.weight: Font.Bold
                    }
                }
            }

            Row {
                width: parent.width
                spacing: 12
                WideKey { face: sheet.model.keys["back"] }
                WideKey { face: sheet.model.keys["home"] }
                WideKey { face: sheet.model.keys["guide"] }
            }

            // The rockers with the mute, digits and info keys between them.
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 14
                Rocker { title: "VOL"; up: sheet.model.keys["volumeUp"]; down: sheet.model.keys["volumeDown"] }
                Column {
                    spacing: 12
                    CommandKey { face: sheet.model.keys["mute"] }
                    RemoteKey {
                        objectName: "digitsToggle"
                        face: sheet.model.digitsKey
                        highlighted: sheet.model.showNumbers
                        onClicked: sheet.model.toggleNumbers()
                    }
                    CommandKey { face: sheet.model.keys["info"] }
                }
                Rocker { title: "CH"; up: sheet.model.keys["channelUp"]; down: sheet.model.keys["channelDown"] }
            }

            // The digit pad: comes in from the top while it is asked for.
            Item {
                id: numberPad
                objectName: "numberPad"
                width: parent.width
                visible: sheet.model.showNumbers || height > 0
                height: sheet.model.showNumbers ? pad.height : 0
                opacity: sheet.model.showNumbers ? 1 : 0
                clip: true
                Behavior on height { NumberAnimation { duration: sheet.springMs; easing.type: Easing.OutCubic } }
                Behavior on opacity { NumberAnimation { duration: sheet.springMs; easing.type: Easing.OutCubic } }

                Grid {
                    id: pad
                    readonly property real cell: (width - 20) / 3
                    width: parent.width
                    y: numberPad.height - height
                    columns: 3
                    columnSpacing: 10
                    rowSpacing: 10
                    Repeater {
                        model: ["digit1", "digit2", "digit3", "digit4", "digit5", "digit6", "digit7", "digit8", "digit9"]
                        delegate: CommandKey {
                            required property string modelData
                            face: sheet.model.keys[modelData]
                            width: pad.cell
                        }
                    }
                    Item { width: pad.cell; height: 1 }
                    CommandKey { face: sheet.model.keys["digit0"]; width: pad.cell }
                    CommandKey { face: sheet.model.keys["delete"]; width: pad.cell }
                }
            }

            Row {
                width: parent.width
                spacing: 12
                WideKey { face: sheet.model.keys["rewind"] }
                WideKey { face: sheet.model.keys["playPause"] }
                WideKey { face: sheet.model.keys["fastForward"] }
            }

            // The applications of the selected TV.
            Column {
                objectName: "appsSection"
                width: parent.width
                spacing: 10
                Item {
                    width: parent.width
                    height: editButton.height
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Aplicații"
                        textFormat: Text.PlainText
                        color: sheet.secondary
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }
                    SheetButton {
                        id: editButton
                        objectName: "editApps"
                        anchors.right: parent.right
                        text: "Editează"
                        leftPadding: 0
                        rightPadding: 0
                        background: Item {}
                        onClicked: sheet.model.editApps()
                    }
                }
                Grid {
                    id: tiles
                    // As many columns of at least 96 points as fit.
                    columns: Math.max(1, Math.floor((width + 10) / (96 + 10)))
                    readonly property real cell: (width - (columns - 1) * 10) / columns
                    width: parent.width
                    columnSpacing: 10
                    rowSpacing: 10
                    Repeater {
                        model: sheet.model.tiles
                        delegate: PressButton {
                            id: tile
                            required property string name
                            required property string symbol
                            objectName: "tile:" + name
                            width: tiles.cell
                            height: Math.max(64, tileFace.implicitHeight + 16)
                            label: "Deschide " + name
                            onClicked: sheet.model.openApp(name)
                            Rectangle {
                                anchors.fill: parent
                                radius: 16
                                color: sheet.keyFill
                            }
                            Column {
                                id: tileFace
                                anchors.centerIn: parent
                                width: parent.width - 12
                                spacing: 6
                                SymbolIcon {
                                    width: parent.width
                                    name: tile.symbol
                                    size: 22
                                }
                                Text {
                                    width: parent.width
                                    horizontalAlignment: Text.AlignHCenter
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    text: tile.name
                                    clip: true
                                    textFormat: Text.PlainText
                                    color: "white"
                                    font.pixelSize: 12
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Loader {
        objectName: "appsEditorLoader"
        anchors.fill: parent
        active: sheet.model.editingApps
        sourceComponent: TVAppsEditor { model: sheet.model }
    }
}
