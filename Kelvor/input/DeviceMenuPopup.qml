import QtQuick
import QtQuick.Controls
import Kelvor.Input

// The device menu as it opens: its rows come from the model (sectioned for the status pill,
// compact for the connecting view); a device row selects, the add entry asks for pairing.
// It opens beside the item it belongs to, never taller than the window less a margin, and
// scrolls when its rows need more room than that.
Popup {
    id: popup
    required property DeviceMenuModel menu
    // The model's sectioned or compact rows.
    required property var rows
    // The item the menu opens from, and whether it opens above it (else below) when there is room.
    required property Item opener
    property bool above: false
    readonly property real edge: 8
    readonly property real gap: 6

    parent: Overlay.overlay
    padding: 6
    modal: true
    dim: false
    width: Math.min(280, parent ? parent.width - 2 * edge : 280)
    // Taken from the rows and the window only, never from where the menu stands: a size that
    // followed the position would chase it.
    height: Math.min(scroller.contentHeight + topPadding + bottomPadding, parent ? parent.height - 2 * edge : 0)

    // The place is worked out when the menu opens and when the window or the menu changes size;
    // it is assigned, not bound, so nothing Qt does to the popup's geometry feeds back into it.
    function place() {
        if (!parent || !opener)
            return
        const at = opener.mapToItem(parent, 0, 0)
        const lowest = parent.height - edge - height
        const over = at.y - gap - height
        const under = at.y + opener.height + gap
        let top = above ? (over >= edge ? over : under) : (under <= lowest ? under : over)
        y = Math.max(edge, Math.min(top, lowest))
        x = Math.max(edge, Math.min(at.x + (opener.width - width) / 2, parent.width - edge - width))
    }
    onAboutToShow: {
        scroller.positionViewAtBeginning()   // each opening starts at the first row
        place()
    }
    onHeightChanged: if (visible) place()
    onWidthChanged: if (visible) place()
    Connections {
        target: popup.parent
        function onWidthChanged() { if (popup.visible) popup.place() }
        function onHeightChanged() { if (popup.visible) popup.place() }
    }

    background: Rectangle {
        color: Qt.rgba(0.17, 0.17, 0.18, 1)
        radius: 14
        border.width: 0.5
        border.color: Qt.rgba(1, 1, 1, 0.1)
    }

    // Rows are made as they scroll into sight and handed back as they leave it: a thousand
    // stored devices cost the rows the menu shows, not a thousand rows.
    contentItem: ListView {
        id: scroller
        objectName: "deviceMenuScroller"
        clip: true
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick
        ScrollIndicator.vertical: ScrollIndicator {}
        Component.onCompleted: contentItem.objectName = "deviceMenuRows"
        model: popup.rows
        delegate: Item {
            id: row
            required property string kind
            required property string text
            required property string symbol
            required property string deviceID
            readonly property bool actionable: kind === "device" || kind === "add"
            objectName: "menuRow:" + text
            width: scroller.width
            height: kind === "divider" ? 9 : (kind === "header" ? 28 : 40)
            Rectangle {
                visible: row.kind === "divider"
                anchors.centerIn: parent
                width: parent.width
                height: 0.5
                color: Qt.rgba(1, 1, 1, 0.15)
            }
            Rectangle {
                anchors.fill: parent
                radius: 8
                visible: area.pressed
                color: Qt.rgba(1, 1, 1, 0.1)
            }
            Text {
                visible: row.kind !== "divider"
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.right: rowSymbol.left
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                text: row.text
                clip: true
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: row.kind === "header" || row.kind === "empty" ? Qt.rgba(0.92, 0.92, 0.96, 0.6) : "white"
                font.pixelSize: row.kind === "header" ? 13 : 16
            }
            SymbolIcon {
                id: rowSymbol
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                width: 22
                name: row.symbol
            }
            MouseArea {
                id: area
                anchors.fill: parent
                enabled: row.actionable
                onClicked: {
                    popup.close()
                    if (row.kind === "device")
                        popup.menu.choose(row.deviceID)
                    else
                        popup.menu.addDevice()
                }
            }
        }
    }
}
