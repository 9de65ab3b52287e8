import QtQuick
import Kelvor.Input

// The main screen: the trackpad over the whole window, the status pill above, the dock below,
// the connecting view while nothing is connected, the pairing banner. Every decision is the
// model's (ContentModel); this file only places and binds. The empty items hold the places of the
// views that come with their own work (the sheets).
Item {
    id: root
    objectName: "contentView"

    required property ContentModel mainScreen

    // A spring with a damping fraction of 1 settles in about its response time.
    readonly property int springMs: 350
    readonly property int bannerSpringMs: 500

    // The colours the status views tell a state in.
    function tintColor(tint) {
        switch (tint) {
        case "yellow": return "#ffd60a"
        case "green": return "#30d158"
        case "orange": return "#ff9f0a"
        default: return "#8e8e93"
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    // Where the phone keeps its system volume view. Linux has none: the capture reaches the output
    // volume through the sound server, so the place stays empty.
    Item {
        id: volumeButtonsHost
        objectName: "volumeButtonsHost"
        width: 1
        height: 1
        Accessible.ignored: true
    }

    Item {
        id: centre
        objectName: "centre"
        anchors.fill: parent
        anchors.margins: root.mainScreen.centreInset
        clip: true

        TrackpadSurfaceBackground {
            id: surfaceBackground
            anchors.fill: parent
            cornerRadius: root.mainScreen.cornerRadius
        }

        FirstRunHint {
            id: firstRunHint
            anchors.centerIn: parent
            width: parent.width - 48
            visible: opacity > 0
            opacity: root.mainScreen.showsFirstRunHint ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 250 } }
        }

        ConnectingView {
            id: connectingView
            anchors.fill: parent
            model: root.mainScreen.connectingView
            menu: root.mainScreen.deviceMenu
            tintColor: root.tintColor(root.mainScreen.connectingView.tint)
            visible: opacity > 0
            opacity: root.mainScreen.showsConnecting ? 1 : 0
            scale: root.mainScreen.showsConnecting ? 1 : 0.96
            Behavior on opacity { NumberAnimation { duration: root.springMs } }
            Behavior on scale { NumberAnimation { duration: root.springMs } }
        }

        // A new screen view each time it comes on, so its zoom and pan start afresh.
        Loader {
            id: screenSurfaceLoader
            anchors.fill: parent
            active: root.mainScreen.showsScreen
            sourceComponent: ScreenSurface {
                id: screenSurface
                videoSize: root.mainScreen.screenSize
                haptics: root.mainScreen.settings.haptics
                scrollSpeed: root.mainScreen.settings.scrollSpeed
                naturalScroll: true
                acceptsTouches: root.mainScreen.screenTakesTouches
                Component.onCompleted: root.mainScreen.attachScreen(screenSurface)
            }
        }

        ScreenStatus {
            id: screenStatus
            anchors.fill: parent
            visible: root.mainScreen.showsScreen
            model: root.mainScreen.screenStatus
        }

        TrackpadView {
            id: trackpad
            anchors.fill: parent
            pointerSpeed: root.mainScreen.settings.pointerSpeed
            scrollSpeed: root.mainScreen.settings.scrollSpeed
            naturalScroll: true
            haptics: root.mainScreen.settings.haptics
            showTouches: root.mainScreen.settings.showTouches
            keyboardOn: root.mainScreen.keyboardOn
            acceptsTouches: root.mainScreen.trackpadTakesTouches
            opacity: root.mainScreen.trackpadOpacity
            Behavior on opacity { NumberAnimation { duration: root.springMs } }
            Component.onCompleted: root.mainScreen.attachTrackpad(trackpad)
        }
    }

    StatusPill {
        id: statusPill
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 6
        maximumWidth: root.width - 32
        model: root.mainScreen.statusPill
        menu: root.mainScreen.deviceMenu
        tintColor: root.tintColor(root.mainScreen.statusPill.tint)
    }

    Dock {
        id: dock
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.bottomMargin: 10
        model: root.mainScreen.dock
    }

    Rectangle {
        id: banner
        objectName: "pairedBanner"
        anchors.horizontalCenter: parent.horizontalCenter
        // 44 points down, or below the pill while a long title makes it taller than that.
        y: root.mainScreen.showsPairedBanner ? Math.max(44, statusPill.y + statusPill.height + 6) : -height
        visible: opacity > 0
        opacity: root.mainScreen.showsPairedBanner ? 1 : 0
        width: bannerRow.implicitWidth + 32
        height: bannerRow.implicitHeight + 20
        radius: Math.min(height / 2, 22)
        color: Qt.rgba(1, 1, 1, 0.14)
        Behavior on y { NumberAnimation { duration: root.bannerSpringMs; easing.type: Easing.OutBack; easing.overshoot: 0.6 } }
        Behavior on opacity { NumberAnimation { duration: root.bannerSpringMs } }

        Row {
            id: bannerRow
            anchors.centerIn: parent
            spacing: 6

            // The filled check-mark circle.
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: bannerLabel.font.pixelSize + 2
                height: width
                radius: width / 2
                color: "white"
                Text {
                    anchors.centerIn: parent
                    text: "\u2713"
                    textFormat: Text.PlainText
                    color: "black"
                    font.pixelSize: bannerLabel.font.pixelSize - 3
                    font.weight: Font.Bold
                }
            }
            Text {
                id: bannerLabel
                anchors.verticalCenter: parent.verticalCenter
                // A long name takes a second line, then gives way, inside the window's margins.
                // (measured apart, as the pill's title is: never from its own implicit width)
                width: Math.min(Math.ceil(bannerWidth.advanceWidth) + 2, root.width - 32 - 32 - bannerRow.spacing - (font.pixelSize + 2))
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                text: root.mainScreen.pairedBannerSentence
                clip: true
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 15
                font.weight: Font.DemiBold
                TextMetrics { id: bannerWidth; font: bannerLabel.font; text: bannerLabel.text }
            }
        }
    }

    // The sheets, each presented by its own flag.
    Item { objectName: "tvRemoteSheet"; anchors.fill: parent; visible: root.mainScreen.showTVRemote }
    Item { objectName: "appsSheet"; anchors.fill: parent; visible: root.mainScreen.showApps }
    Item { objectName: "settingsSheet"; anchors.fill: parent; visible: root.mainScreen.showSettings }
    Item { objectName: "pairingSheet"; anchors.fill: parent; visible: root.mainScreen.showPairing }
}
