import QtQuick
import QtQuick.Controls
import Kelvor.Input

// Over the computer's screen: loading until the picture comes, or what failed with a retry and
// a way back to the trackpad.
Item {
    id: status
    objectName: "screenStatus"
    required property ScreenStatusModel model
    readonly property color secondary: Qt.rgba(0.92, 0.92, 0.96, 0.6)

    Row {
        objectName: "screenLoading"
        anchors.centerIn: parent
        visible: status.model.overlay === "loading"
        spacing: 8
        BusyIndicator { running: parent.visible; width: 24; height: 24; palette.dark: "white" }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Se încarcă ecranul Mac-ului…"
            textFormat: Text.PlainText
            color: status.secondary
            font.pixelSize: 15
        }
    }

    Column {
        objectName: "screenFailure"
        anchors.centerIn: parent
        visible: status.model.overlay === "failed"
        spacing: 12

        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "display.trianglebadge.exclamationmark"
            size: 40
            color: status.secondary
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(300, status.width - 48)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: status.model.failure
            textFormat: Text.PlainText
            color: status.secondary
            font.pixelSize: 15
        }
        // Side by side where the two fit, else one above the other.
        Grid {
            anchors.horizontalCenter: parent.horizontalCenter
            columns: retry.implicitWidth + back.implicitWidth + spacing <= status.width - 48 ? 2 : 1
            spacing: 10
            horizontalItemAlignment: Grid.AlignHCenter
            ActionButton { id: retry; objectName: "retryScreen"; prominent: true; text: "Încearcă din nou"; onClicked: status.model.retry() }
            ActionButton { id: back; objectName: "backToTrackpad"; text: "Înapoi la trackpad"; onClicked: status.model.backToTrackpad() }
        }
    }
}
