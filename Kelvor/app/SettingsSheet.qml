import QtQuick
import QtQuick.Controls.Basic
import Kelvor.App
import Kelvor.Input

// The settings sheet: devices, speeds, switches, the gesture guide, connection, version and the
// diagnostic log, as one form. Every decision is the model's (SettingsModel); this file only
// places and binds.
SheetFrame {
    id: sheet
    objectName: "settingsView"

    required property SettingsModel model

    title: "Setări"
    onConfirm: model.close()
    Component.onCompleted: model.appear()

    component RowText: Text {
        color: "white"
        font.pixelSize: 17
        textFormat: Text.PlainText
    }
    component Divider: Rectangle {
        x: 16
        width: parent ? parent.width - 16 : 0
        height: 0.5
        color: Qt.rgba(1, 1, 1, 0.12)
    }
    component SwitchRow: Item {
        id: switchRow
        property alias text: label.text
        property alias checked: toggle.checked
        signal toggled()
        width: parent ? parent.width : 0
        height: Math.max(50, label.implicitHeight + 24)
        RowText {
            id: label
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - toggle.width - 32
            wrapMode: Text.WordWrap
        }
        Switch {
            id: toggle
            objectName: "switch"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: label.text
            onToggled: switchRow.toggled()
        }
    }
    component TextButton: Button {
        id: textButton
        property color tint: sheet.tint
        property string symbol
        width: parent ? parent.width : 0
        padding: 12
        flat: true
        contentItem: Row {
            spacing: 8
            SymbolIcon {
                visible: textButton.symbol !== ""
                anchors.verticalCenter: parent.verticalCenter
                name: textButton.symbol
                color: textButton.tint
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: textButton.text
                textFormat: Text.PlainText
                color: textButton.tint
                font.pixelSize: 17
            }
        }
        background: Rectangle { color: textButton.down ? Qt.rgba(1, 1, 1, 0.08) : "transparent" }
    }

    // One list from the top of the form to its end: the paired devices are its rows, made as they
    // scroll into sight and dropped as they leave it (not kept for reuse: a row carries its swipe),
    // and the sections around them its header and footer, so a thousand stored devices cost the
    // rows on screen.
    ListView {
        id: scroll
        objectName: "settingsScroll"
        anchors.fill: parent
        topMargin: 16
        bottomMargin: 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        // The device whose row shows "Uită"; at most one does.
        property string openRow: ""
        // After a forget the rows close up: the second press of a double click must not land on
        // the row that moves into the place of the one forgotten.
        readonly property bool settling: settleTimer.running

        function forget(id) {
            if (settling)
                return
            settleTimer.restart()
            openRow = ""
            sheet.model.forget(id)
        }

        Timer {
            id: settleTimer
            interval: Math.max(Qt.styleHints.mouseDoubleClickInterval, closingUp.duration)
        }
        displaced: Transition {
            NumberAnimation { id: closingUp; properties: "y"; duration: 200; easing.type: Easing.OutCubic }
        }

        header: FormSection {
            x: 16
            width: scroll.width - 32
            bottomPadding: 6
            header: "Dispozitive"
        }

        model: sheet.model.deviceRows
        delegate: SwipeRow {
            id: deviceRow
            required property string deviceID
            required property string name
            required property string symbol
            required property bool nearby
            required property bool selected
            objectName: "deviceRow-" + deviceID
            x: 16
            width: scroll.width - 32
            open: scroll.openRow === deviceID
            othersOpen: scroll.openRow !== "" && !open
            onTapped: sheet.model.select(deviceID)
            onOpened: scroll.openRow = deviceID
            onDismissed: scroll.openRow = ""
            onForget: scroll.forget(deviceID)
            Row {
                x: 12
                width: parent.width - 24
                height: parent.height
                spacing: 8
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22   // the names line up whatever the symbol's own width
                    name: deviceRow.symbol
                }
                // Widths from the row's own flags, never from the texts' widths as
                // they change: a width bound to a text's laid-out width loops while the
                // text lays itself out again.
                RowText {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 30 - (deviceRow.nearby ? nearbyText.implicitWidth : 0)
                           - (deviceRow.selected ? check.width : 0) - 16
                    elide: Text.ElideRight
                    text: deviceRow.name
                    clip: true
                }
                Text {
                    id: nearbyText
                    objectName: "nearbyText"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: deviceRow.nearby
                    text: "în rețea"
                    textFormat: Text.PlainText
                    color: sheet.secondary
                    font.pixelSize: 13
                }
                SymbolIcon {
                    id: check
                    objectName: "selectedMark"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: deviceRow.selected
                    width: 20
                    name: "checkmark"
                    color: sheet.tint
                    Accessible.ignored: false
                    Accessible.name: "Folosit acum"
                }
            }
        }

        footer: Column {
            x: 16
            width: scroll.width - 32
            spacing: 28

            FormSection {
                objectName: "devicesSection"
                width: parent.width
                joinsAbove: scroll.count > 0
                footer: "Calculatoarele se asociază o dată, scanând codul QR de pe ecranul lor; televizoarele LG, Samsung și Android TV se adaugă din aceeași rețea. Atinge unul ca să treci pe el; comuți și din meniul de sus sau din widget. Glisează spre stânga ca să uiți unul."
                TextButton {
                    objectName: "addDeviceButton"
                    text: sheet.model.addDeviceLabel
                    symbol: sheet.model.addDeviceSymbol
                    onClicked: sheet.model.addDevice()
                }
            }

            FormSection {
                width: parent.width
                header: "Cursor"
                SpeedSlider {
                    objectName: "pointerSpeedSlider"
                    title: "Viteză"
                    from: sheet.model.settings.minimumSpeed
                    to: sheet.model.settings.maximumSpeed
                    value: sheet.model.settings.pointerSpeed
                    onMoved: (v) => sheet.model.settings.pointerSpeed = v
                }
            }

            FormSection {
                width: parent.width
                header: "Scroll"
                footer: "Direcția de scroll e cea setată pe calculator."
                SpeedSlider {
                    objectName: "scrollSpeedSlider"
                    title: "Viteză"
                    from: sheet.model.settings.minimumSpeed
                    to: sheet.model.settings.maximumSpeed
                    value: sheet.model.settings.scrollSpeed
                    onMoved: (v) => sheet.model.settings.scrollSpeed = v
                }
            }

            FormSection {
                width: parent.width
                header: "Feedback"
                SwitchRow {
                    objectName: "hapticsSwitch"
                    text: "Vibrații"
                    checked: sheet.model.settings.haptics
                    onToggled: sheet.model.settings.haptics = checked
                }
                Divider {}
                SwitchRow {
                    objectName: "showTouchesSwitch"
                    text: "Lumină sub degete"
                    checked: sheet.model.settings.showTouches
                    onToggled: sheet.model.settings.showTouches = checked
                }
            }

            FormSection {
                width: parent.width
                footer: "Cât e deschisă aplicația, butoanele de volum ale iPhone-ului schimbă volumul calculatorului sau al televizorului. Volumul telefonului revine când ieși."
                SwitchRow {
                    objectName: "volumeButtonsSwitch"
                    text: "Butoanele de volum ale telefonului"
                    checked: sheet.model.settings.volumeButtons
                    onToggled: sheet.model.settings.volumeButtons = checked
                }
            }

            FormSection {
                objectName: "gesturesSection"
                width: parent.width
                header: "Gesturi"
                footer: sheet.model.gestureFooter
                Repeater {
                    model: sheet.model.gestureRows
                    delegate: GestureRow {}
                }
            }

            FormSection {
                objectName: "connectionSection"
                width: parent.width
                header: "Conexiune"
                footer: "Toate căile rămân deschise în paralel, iar mouse-ul merge pe cea cu latența cea mai mică. Dacă una cade, preia imediat următoarea. Adresele le primește automat de la calculator; scrii una doar dacă telefonul nu-l găsește singur (de ex. IP-ul PC-ului cu Windows). Totul e criptat cu cheia proprie a fiecărui calculator, primită din codul QR."
                Repeater {
                    id: links
                    model: sheet.model.linkRows
                    delegate: Item {
                        id: linkRow
                        required property string linkID
                        required property string title
                        required property string symbol
                        required property string latency
                        required property bool active
                        objectName: "linkRow-" + linkID
                        width: parent.width
                        height: 46
                        SymbolIcon {
                            id: linkSymbol
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            name: linkRow.symbol
                        }
                        RowText {
                            anchors.left: linkSymbol.right
                            anchors.leftMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            text: linkRow.title
                        }
                        Row {
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 8
                            LatencyText {
                                objectName: "latency"
                                visible: text !== ""
                                text: linkRow.latency
                                textFormat: Text.PlainText
                                color: sheet.secondary
                                font.pixelSize: 17
                            }
                            SymbolIcon {
                                visible: linkRow.active
                                name: "checkmark"
                                color: sheet.tint
                                Accessible.ignored: false
                                Accessible.name: "Folosită acum"
                            }
                        }
                    }
                }
                RowText {
                    objectName: "noLinksText"
                    visible: links.count === 0
                    padding: 12
                    text: "Nicio legătură deschisă"
                    color: sheet.secondary
                }
                Divider {}
                SheetTextField {
                    id: addressField
                    objectName: "tailscaleField"
                    width: parent.width
                    padding: 12
                    placeholderText: "Adresă Tailscale sau IP (opțional)"
                    placeholderTextColor: sheet.secondary
                    color: "white"
                    inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    text: sheet.model.settings.tailscaleManual
                    background: Item {}
                    // Stored at once, without blanks at its ends; the field shows what was stored.
                    onTextEdited: {
                        sheet.model.settings.tailscaleManual = text
                        if (text !== sheet.model.settings.tailscaleManual)
                            text = Qt.binding(() => sheet.model.settings.tailscaleManual)
                    }
                }
            }

            FormSection {
                width: parent.width
                header: "Despre"
                footer: "Comenzile pentru Siri (stinge, pune la somn, blochează) sunt în aplicația Comenzi rapide, la secțiunea Kelvor."
                Item {
                    width: parent.width
                    height: 46
                    RowText {
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Versiune"
                    }
                    Text {
                        objectName: "versionText"
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: sheet.model.versionText
                        textFormat: Text.PlainText
                        color: sheet.secondary
                        font.pixelSize: 17
                    }
                }
            }

            FormSection {
                objectName: "diagnosticSection"
                width: parent.width
                header: "Diagnostic"
                footer: "Telefonul notează conexiunile, comutările, asocierile și erorile din ultimele 7 zile (fără parole, coduri sau ce tastezi). Dacă ceva nu merge, trimite jurnalul celui care te-a rugat să testezi."
                TextButton {
                    objectName: "shareLogButton"
                    visible: sheet.model.hasLog
                    text: "Trimite jurnalul"
                    symbol: "square.and.arrow.up"
                    onClicked: sheet.model.shareLog()
                }
                TextButton {
                    objectName: "copyLogPathButton"
                    visible: sheet.model.hasLog
                    text: "Copiază calea fișierului"
                    symbol: "doc.on.doc"
                    onClicked: sheet.model.copyLogPath()
                }
                RowText {
                    objectName: "emptyLogText"
                    visible: !sheet.model.hasLog && !sheet.model.exportingLog
                    padding: 12
                    text: "Jurnalul e gol deocamdată"
                    color: sheet.secondary
                }
                Text {
                    objectName: "shareNote"
                    visible: text !== ""
                    width: parent.width
                    padding: 12
                    wrapMode: Text.WrapAnywhere
                    text: sheet.model.shareNote
                    textFormat: Text.PlainText
                    color: sheet.secondary
                    font.pixelSize: 13
                }
                Divider {}
                TextButton {
                    objectName: "clearLogButton"
                    text: "Șterge jurnalul"
                    tint: sheet.destructive
                    onClicked: sheet.model.clearLog()
                }
            }
        }
    }

    // While a row shows "Uită", a press anywhere in the list but on a device row (which decides
    // for itself) only closes it; while the list settles after a forget, every press is dropped.
    MouseArea {
        objectName: "openRowShield"
        anchors.fill: scroll
        enabled: scroll.openRow !== "" || scroll.settling
        onPressed: (mouse) => {
            if (scroll.settling)
                return
            if (scroll.itemAt(mouse.x + scroll.contentX, mouse.y + scroll.contentY) !== null) {
                mouse.accepted = false
                return
            }
            scroll.openRow = ""
        }
    }
}
