import QtQuick
import Kelvor.Input

// The trackpad as the main screen places it over the whole window. The main screen binds the
// options and the keyboard flag here and wires send, stats and the text callbacks in C++.
TrackpadUIView {
    id: pad
    objectName: "trackpad"
    Accessible.role: Accessible.Pane
    Accessible.name: "Trackpad"
    Accessible.description: "Controlează cursorul calculatorului"
}
