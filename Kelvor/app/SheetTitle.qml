import QtQuick
import "Fitting.js" as Fitting

// A sheet's inline title in its bar, between the bar's buttons (from `from` to `to`): centred
// when it fits there, else moved aside as far as the buttons allow; still too long, it shrinks
// (down to 13 points) and only then takes a second line, so a title of the app's own is never cut.
Text {
    id: title
    required property real from
    required property real to
    readonly property int preferredPixelSize: 17

    TextMetrics {
        id: natural
        font.family: title.font.family
        font.weight: title.font.weight
        font.pixelSize: title.preferredPixelSize
        text: title.text
    }
    width: Math.max(0, Math.min(Math.ceil(natural.advanceWidth) + 2, to - from))
    height: parent ? parent.height : implicitHeight
    x: Math.max(from, Math.min((parent ? parent.width - width : 0) / 2, to - width))
    font.pixelSize: Fitting.pixelSize(preferredPixelSize, 13, width, natural.advanceWidth)
    font.weight: Font.DemiBold
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    color: "white"
    wrapMode: Text.Wrap
    maximumLineCount: 2
    elide: Text.ElideRight
    textFormat: Text.PlainText
    clip: true
}
