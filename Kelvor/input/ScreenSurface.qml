import QtQuick
import Kelvor.Input

// The computer's live screen as the main screen places it in place of the trackpad. The main
// screen binds the stream's size and the options here and wires send and the layer in C++.
ScreenUIView {
    id: screen
    objectName: "screenSurface"
    Accessible.role: Accessible.Pane
    Accessible.name: "Ecranul Mac-ului"
}
