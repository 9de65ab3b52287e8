import QtQuick
import QtQuick.Controls
import Kelvor.Watch

// The watch's window: the trackpad page, then the devices page, paged vertically; the first shows
// at launch. The dots at the side turn the page too, since a drag on the trackpad never does.
Item {
    id: root
    objectName: "kelvorWatch"
    required property TrackpadModel trackpad
    required property DevicesModel devices
    readonly property color accent: Qt.rgba(0.04, 0.52, 1, 1)

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    SwipeView {
        id: pages
        objectName: "pages"
        anchors.fill: parent
        orientation: Qt.Vertical
        currentIndex: indicator.currentIndex

        TrackpadPage {
            model: root.trackpad
            accent: root.accent
        }
        DevicesPage {
            model: root.devices
            accent: root.accent
            // Each time the page comes on screen the phone is asked for a fresh list.
            SwipeView.onIsCurrentItemChanged: if (SwipeView.isCurrentItem) model.refresh()
        }
    }

    PageIndicator {
        id: indicator
        objectName: "pageIndicator"
        count: pages.count
        currentIndex: pages.currentIndex
        interactive: true
        rotation: 90
        anchors.right: parent.right
        anchors.rightMargin: -width / 2 + height / 2
        anchors.verticalCenter: parent.verticalCenter
    }
}
