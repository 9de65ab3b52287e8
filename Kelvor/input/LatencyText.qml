import QtQuick

// A latency in milliseconds ("23 ms"), in a face whose digits are all one width, so the number
// does not jitter as it changes.
Text {
    font.family: "monospace"
    textFormat: Text.PlainText
}
