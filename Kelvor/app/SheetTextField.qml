import QtQuick
import QtQuick.Controls.Basic
import "Fitting.js" as Fitting

// A text field of the sheets whose letters give way (down to 12 points) so that its whole
// placeholder fits: a hint cut short tells the user nothing.
TextField {
    id: field
    property int preferredPixelSize: 17
    readonly property real room: width - leftPadding - rightPadding

    TextMetrics {
        id: hint
        font.family: field.font.family
        font.weight: field.font.weight
        font.pixelSize: field.preferredPixelSize
        text: field.placeholderText
    }
    font.pixelSize: Fitting.pixelSize(preferredPixelSize, 12, room, hint.advanceWidth)
}
