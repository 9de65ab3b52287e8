import QtQuick
import QtQuick.Controls.Basic
import Kelvor.App
import Kelvor.Input

// The pairing sheet: scan or paste a computer's pairing link, or add a TV found on the network or
// at a typed address. Every decision is the model's (PairingModel); this file only places and binds.
SheetFrame {
    id: sheet
    objectName: "pairingView"

    required property PairingModel model
    // Where the scanner's pictures come from; the camera when none.
    property QtObject frameSource: null

    title: "Adaugă un dispozitiv"
    confirmLabel: model.confirmLabel
    onConfirm: model.close()

    Flickable {
        id: scroll
        objectName: "pairingScroll"
        anchors.fill: parent
        contentHeight: content.height + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            x: 20
            y: 20
            width: scroll.width - 40
            spacing: 18

            // The scanner area.
            Item {
                id: scannerArea
                objectName: "scannerArea"
                width: parent.width
                height: 300

                Rectangle {
                    anchors.fill: parent
                    radius: 24
                    color: Qt.rgba(1, 1, 1, 0.08)
                }
                Loader {
                    objectName: "scannerLoader"
                    anchors.fill: parent
                    active: sheet.model.showsScanner
                    sourceComponent: QRScanner {
                        objectName: "qrScanner"
                        source: sheet.frameSource
                        onCode: (text) => sheet.model.handleScanned(text)
                        onDenied: sheet.model.markCameraDenied()
                    }
                }
                Column {
                    objectName: "cameraDeniedPanel"
                    visible: sheet.model.cameraDenied
                    anchors.centerIn: parent
                    spacing: 10
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "◉"
                        textFormat: Text.PlainText
                        color: sheet.secondary
                        font.pixelSize: 34
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Kelvor nu are acces la cameră."
                        textFormat: Text.PlainText
                        color: sheet.secondary
                        font.pixelSize: 15
                    }
                    Button {
                        objectName: "openSettingsButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Deschide Setările"
                        flat: true
                        contentItem: Text { text: parent.text; color: sheet.secondary; font.pixelSize: 15; textFormat: Text.PlainText }
                        background: Item {}
                        onClicked: sheet.model.openSettings()
                    }
                }
                Column {
                    objectName: "successPanel"
                    anchors.centerIn: parent
                    spacing: 10
                    visible: opacity > 0
                    opacity: sheet.model.isPaired ? 1 : 0
                    scale: sheet.model.isPaired ? 1 : 0.6
                    Behavior on opacity { NumberAnimation { duration: 500 } }
                    Behavior on scale { NumberAnimation { duration: 500; easing.type: Easing.OutBack; easing.overshoot: 0.8 } }
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 54
                        height: 54
                        radius: 27
                        color: "#30d158"
                        Text {
                            anchors.centerIn: parent
                            text: "\u2713"
                            textFormat: Text.PlainText
                            color: "black"
                            font.pixelSize: 32
                            font.weight: Font.Bold
                        }
                    }
                    Text {
                        objectName: "pairedText"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: scannerArea.width - 40   // a long name wraps inside the scanner's frame
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        text: sheet.model.pairedSentence
                        clip: true
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                    }
                }
                // The rounded frame: the corners outside it take the sheet's colour, then the border.
                Canvas {
                    anchors.fill: parent
                    onPaint: {
                        const ctx = getContext("2d")
                        const r = 24
                        ctx.reset()
                        ctx.beginPath()
                        ctx.rect(0, 0, width, height)
                        ctx.roundedRect(0.5, 0.5, width - 1, height - 1, r, r)
                        ctx.fillStyle = sheet.background
                        ctx.fillRule = Qt.OddEvenFill
                        ctx.fill()
                        ctx.beginPath()
                        ctx.roundedRect(0.5, 0.5, width - 1, height - 1, r, r)
                        ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.12)
                        ctx.lineWidth = 1
                        ctx.stroke()
                    }
                }
            }

            Text {
                objectName: "pairingError"
                visible: sheet.model.hasError
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: sheet.model.error
                textFormat: Text.PlainText
                color: sheet.orange
                font.pixelSize: 13
            }

            Column {
                width: parent.width
                spacing: 10
                Repeater {
                    model: [
                        "Pornește Kelvor Host pe Mac sau pe Windows. Codul QR apare singur la prima pornire.",
                        "Altfel: pe Mac, meniul Kelvor din bara de sus › Asociază un iPhone; pe Windows, iconița Kelvor de lângă ceas › Asociază un iPhone.",
                        "Scanează codul aici. Merge și cu aplicația Cameră a iPhone-ului."
                    ]
                    delegate: Row {
                        required property int index
                        required property string modelData
                        width: parent.width
                        spacing: 10
                        Rectangle {
                            width: 22
                            height: 22
                            radius: 11
                            color: Qt.rgba(0.04, 0.52, 1, 0.2)
                            Text {
                                anchors.centerIn: parent
                                text: index + 1
                                textFormat: Text.PlainText
                                color: sheet.tint
                                font.pixelSize: 13
                                font.weight: Font.Bold
                            }
                        }
                        Text {
                            width: parent.width - 32
                            wrapMode: Text.WordWrap
                            text: modelData
                            textFormat: Text.PlainText
                            color: sheet.secondary
                            font.pixelSize: 15
                        }
                    }
                }
            }

            SheetButton {
                objectName: "pasteButton"
                anchors.horizontalCenter: parent.horizontalCenter
                symbol: "▤"
                text: "Lipește linkul de asociere"
                onClicked: sheet.model.pasteLink()
            }

            // The TV box.
            Rectangle {
                objectName: "tvBox"
                width: parent.width
                height: tvColumn.height + 28
                radius: 16
                color: Qt.rgba(1, 1, 1, 0.08)

                Column {
                    id: tvColumn
                    x: 14
                    y: 14
                    width: parent.width - 28
                    spacing: 10

                    Row {
                        spacing: 8
                        SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "tv"; size: 17 }
                        Text { text: "Televizor"; color: "white"; font.pixelSize: 17; font.weight: Font.DemiBold; textFormat: Text.PlainText }
                    }
                    Text {
                        width: parent.width
                        wrapMode: Text.WordWrap
                        text: "LG (webOS), Samsung și Android TV / Google TV din aceeași rețea Wi\u2011Fi. Nu instalezi nimic pe televizor: îl accepți o dată pe ecranul lui (sau scrii codul pe care îl afișează)."
                        textFormat: Text.PlainText
                        color: sheet.secondary
                        font.pixelSize: 13
                    }
                    Repeater {
                        id: newTVs
                        model: sheet.model.newTVRows
                        delegate: AbstractButton {
                            id: foundTV
                            required property int index
                            required property string name
                            required property string detail
                            objectName: "tvRow" + index
                            width: tvColumn.width
                            height: tvRow.height + 8
                            onClicked: sheet.model.addFoundTV(index)
                            contentItem: Item {}
                            background: Item {
                                Row {
                                    id: tvRow
                                    y: 4
                                    width: parent.width
                                    Column {
                                        width: parent.width - addLabel.width - 8
                                        spacing: 2
                                        Text {
                                            width: parent.width
                                            elide: Text.ElideRight
                                            text: foundTV.name
                                            clip: true
                                            textFormat: Text.PlainText
                                            color: "white"
                                            font.pixelSize: 17
                                        }
                                        Text {
                                            width: parent.width
                                            elide: Text.ElideRight
                                            text: foundTV.detail
                                            textFormat: Text.PlainText
                                            color: sheet.secondary
                                            font.pixelSize: 12
                                        }
                                    }
                                    Text {
                                        id: addLabel
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: "Adaugă"
                                        textFormat: Text.PlainText
                                        color: sheet.tint
                                        font.pixelSize: 15
                                        font.weight: Font.DemiBold
                                    }
                                }
                            }
                        }
                    }
                    Text {
                        objectName: "searchingTVs"
                        visible: newTVs.count === 0
                        text: "Caut televizoare în rețea…"
                        textFormat: Text.PlainText
                        color: sheet.secondary
                        font.pixelSize: 13
                    }
                    Row {
                        width: parent.width
                        spacing: 10
                        SheetTextField {
                            id: addressField
                            objectName: "tvAddressField"
                            width: parent.width - identifyButton.width - 10
                            placeholderText: "sau adresa IP a TV-ului"
                            placeholderTextColor: sheet.secondary
                            color: "white"
                            padding: 10
                            inputMethodHints: Qt.ImhPreferNumbers | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                            text: sheet.model.tvAddress
                            onTextEdited: sheet.model.tvAddress = text
                            background: Rectangle { radius: 10; color: Qt.rgba(1, 1, 1, 0.12) }
                        }
                        SheetButton {
                            id: identifyButton
                            objectName: "identifyButton"
                            anchors.verticalCenter: addressField.verticalCenter
                            text: sheet.model.identifyLabel
                            enabled: sheet.model.canIdentify
                            onClicked: sheet.model.identifyTV()
                        }
                    }
                    Text {
                        objectName: "tvError"
                        visible: sheet.model.hasTVError
                        width: parent.width
                        wrapMode: Text.WordWrap
                        text: sheet.model.tvError
                        textFormat: Text.PlainText
                        color: sheet.orange
                        font.pixelSize: 13
                    }
                }
            }

            // The desktop hosts on the network that are not paired.
            Rectangle {
                objectName: "nearbyBox"
                visible: nearby.count > 0
                width: parent.width
                height: nearbyColumn.height + 28
                radius: 16
                color: Qt.rgba(1, 1, 1, 0.08)

                Column {
                    id: nearbyColumn
                    x: 14
                    y: 14
                    width: parent.width - 28
                    spacing: 8
                    Text {
                        text: "În rețea, neasociate"
                        textFormat: Text.PlainText
                        color: sheet.secondary
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                    Repeater {
                        id: nearby
                        model: sheet.model.nearbyRows
                        delegate: Row {
                            id: nearbyRow
                            required property string name
                            required property string symbol
                            width: nearbyColumn.width
                            spacing: 8
                            SymbolIcon { id: nearbySymbol; name: nearbyRow.symbol; size: 15 }
                            Text {
                                width: parent.width - nearbySymbol.width - parent.spacing
                                elide: Text.ElideRight
                                text: nearbyRow.name
                                clip: true
                                textFormat: Text.PlainText
                                color: "white"
                                font.pixelSize: 15
                            }
                        }
                    }
                    Text {
                        width: parent.width
                        wrapMode: Text.WordWrap
                        text: "Pentru siguranță, fiecare se asociază doar cu codul de pe ecranul lui."
                        textFormat: Text.PlainText
                        color: sheet.secondary
                        font.pixelSize: 12
                    }
                }
            }
        }
    }
}
