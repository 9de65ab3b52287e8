import QtQuick
import QtQuick.Controls
import Kelvor.Input

// Shown while nothing is connected: what to do next, the TV's pairing code, a retry after a TV
// failure, and the device menu or the pairing sheet.
Item {
    id: view
    objectName: "connectingView"
    required property ConnectingModel model
    required property DeviceMenuModel menu
    required property color tintColor
    readonly property color secondary: Qt.rgba(0.92, 0.92, 0.96, 0.6)

    // The model cuts the device's name to two lines of the text that shows it, so the sentences,
    // and the buttons under them, keep their place whatever the name. (The last lines of each
    // text are a bound for names that wrap unevenly.)
    Binding { target: view.model; property: "titleFont"; value: title.font }
    Binding { target: view.model; property: "titleWidth"; value: title.width }
    Binding { target: view.model; property: "subtitleFont"; value: subtitle.font }
    Binding { target: view.model; property: "subtitleWidth"; value: subtitle.width }

    Column {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 14

        SymbolIcon {
            id: symbol
            objectName: "connectingSymbol"
            anchors.horizontalCenter: parent.horizontalCenter
            name: view.model.symbol
            size: 56
            color: view.tintColor
            font.weight: Font.Light
            SequentialAnimation on opacity {
                running: view.visible
                loops: Animation.Infinite
                NumberAnimation { from: 1; to: 0.45; duration: 900; easing.type: Easing.InOutSine }
                NumberAnimation { from: 0.45; to: 1; duration: 900; easing.type: Easing.InOutSine }
            }
        }
        Text {
            id: title
            objectName: "connectingTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            text: view.model.title
            clip: true
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
        Text {
            id: subtitle
            objectName: "connectingSubtitle"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, 300)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 9
            elide: Text.ElideRight
            text: view.model.subtitle
            clip: true
            textFormat: Text.PlainText
            color: view.secondary
            font.pixelSize: 15
        }

        Row {
            objectName: "codeEntry"
            visible: view.model.actionRow === "codeEntry"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10
            TextField {
                id: codeField
                objectName: "codeField"
                width: 140
                topPadding: 8
                bottomPadding: 8
                anchors.verticalCenter: parent.verticalCenter
                placeholderText: "Cod"
                placeholderTextColor: view.secondary
                horizontalAlignment: Text.AlignHCenter
                color: "white"
                font.pixelSize: 22
                font.family: "DejaVu Sans Mono"
                font.capitalization: Font.AllUppercase
                inputMethodHints: Qt.ImhPreferUppercase | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                text: view.model.code
                onTextEdited: view.model.code = text
                onAccepted: view.model.submitCode()
                background: Rectangle { radius: 12; color: Qt.rgba(1, 1, 1, 0.12) }
            }
            ActionButton {
                objectName: "submitCode"
                anchors.verticalCenter: parent.verticalCenter
                prominent: true
                text: "Asociază"
                enabled: view.model.codeComplete
                onClicked: view.model.submitCode()
            }
        }
        ActionButton {
            objectName: "retryTV"
            visible: view.model.actionRow === "retry"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Încearcă din nou"
            onClicked: view.model.retryTV()
        }

        Item { width: 1; height: 4 }

        ActionButton {
            id: deviceButton
            objectName: "deviceButton"
            anchors.horizontalCenter: parent.horizontalCenter
            prominent: !view.model.showsMenu
            text: view.model.menuLabel
            symbol: view.model.menuSymbol
            textSize: view.model.showsMenu ? 15 : 17
            onClicked: {
                if (!view.model.showsMenu) {
                    view.model.scan()
                    return
                }
                menuLoader.active = true
                menuLoader.item.open()
            }

            // Made the first time it opens, and kept.
            Loader {
                id: menuLoader
                active: false
                sourceComponent: DeviceMenuPopup {
                    objectName: "connectingMenu"
                    menu: view.menu
                    rows: view.menu.compact
                    opener: deviceButton
                    above: true
                }
            }
        }
    }
}
