import QtQuick
import QtQuick.Controls.Basic
import Kelvor.App
import Kelvor.Input

// The editor of the TV remote's applications: one switch per application of the selected TV,
// off for a hidden one. It opens at half height; pulled up it takes the whole height, pulled down
// it goes.
Item {
    id: editor
    objectName: "appsEditor"

    required property TVRemoteModel model

    readonly property color accent: "#0a84ff"
    readonly property color secondary: Qt.rgba(0.92, 0.92, 0.96, 0.6)
    property bool large: false
    property bool shown: false
    Component.onCompleted: shown = true

    // Dims the remote behind and keeps its keys from taking taps.
    Rectangle {
        anchors.fill: parent
        color: "black"
        opacity: editor.shown ? 0.4 : 0
        Behavior on opacity { NumberAnimation { duration: 250 } }
        MouseArea { anchors.fill: parent }
    }

    Rectangle {
        id: panel
        objectName: "appsEditorPanel"
        readonly property real rest: editor.large ? 10 : editor.height / 2
        width: parent.width
        height: parent.height - 10
        y: editor.shown ? rest + drag.translation.y : editor.height
        radius: 12
        color: "#1c1c1e"
        Behavior on y { enabled: !drag.active; NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }

        MouseArea { anchors.fill: parent }

        Item {
            id: bar
            objectName: "appsEditorBar"
            width: parent.width
            height: 52
            DragHandler {
                id: drag
                target: null
                xAxis.enabled: false
                onActiveChanged: {
                    if (active)
                        return
                    if (translation.y > 120)
                        editor.model.editingApps = false
                    else if (translation.y < -80)
                        editor.large = true
                    else if (translation.y > 80 && editor.large)
                        editor.large = false
                }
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
                objectName: "editorTitle"
                from: 16
                to: done.x - 8
                text: "Aplicații pe telecomandă"
            }
            SheetButton {
                id: done
                objectName: "editorDone"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: "Gata"
                fontSize: 17
                fontWeight: Font.DemiBold
                background: Item {}
                onClicked: editor.model.editingApps = false
            }
        }

        Flickable {
            id: list
            anchors.top: bar.bottom
            width: parent.width
            // Only the part above the window's bottom edge can be seen.
            height: Math.max(0, editor.height - panel.y - bar.height)
            contentHeight: listColumn.height + 40
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: listColumn
                x: 16
                y: 16
                width: list.width - 32
                spacing: 8

                Rectangle {
                    width: parent.width
                    visible: editorRows.count > 0
                    height: rows.height
                    radius: 10
                    color: Qt.rgba(1, 1, 1, 0.08)
                    Column {
                        id: rows
                        width: parent.width
                        Repeater {
                            id: editorRows
                            model: editor.model.editorRows
                            delegate: Item {
                                id: row
                                required property string name
                                required property string symbol
                                required property bool shown
                                width: rows.width
                                height: 48
                                SymbolIcon {
                                    id: symbol
                                    x: 14
                                    width: 24
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: row.symbol
                                    size: 17
                                    color: editor.accent
                                }
                                Text {
                                    anchors.left: symbol.right
                                    anchors.leftMargin: 12
                                    anchors.right: toggle.left
                                    anchors.verticalCenter: parent.verticalCenter
                                    elide: Text.ElideRight
                                    text: row.name
                                    clip: true
                                    textFormat: Text.PlainText
                                    color: "white"
                                    font.pixelSize: 17
                                    Accessible.ignored: true
                                }
                                Switch {
                                    id: toggle
                                    objectName: "appSwitch:" + row.name
                                    anchors.right: parent.right
                                    anchors.rightMargin: 10
                                    anchors.verticalCenter: parent.verticalCenter
                                    checked: row.shown
                                    Accessible.name: row.name
                                    onToggled: editor.model.setAppShown(row.name, checked)
                                    indicator: Rectangle {
                                        implicitWidth: 51
                                        implicitHeight: 31
                                        x: toggle.leftPadding
                                        y: (toggle.height - height) / 2
                                        radius: height / 2
                                        color: toggle.checked ? "#30d158" : Qt.rgba(1, 1, 1, 0.16)
                                        Behavior on color { ColorAnimation { duration: 150 } }
                                        Rectangle {
                                            width: 27
                                            height: 27
                                            radius: height / 2
                                            y: 2
                                            x: toggle.checked ? parent.width - width - 2 : 2
                                            color: "white"
                                            Behavior on x { NumberAnimation { duration: 150 } }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
                Text {
                    width: parent.width
                    leftPadding: 14
                    rightPadding: 14
                    wrapMode: Text.WordWrap
                    text: "Aplicațiile oprite nu mai apar pe telecomandă. Le poți afișa oricând din nou."
                    textFormat: Text.PlainText
                    color: editor.secondary
                    font.pixelSize: 13
                }
            }
        }
    }
}
