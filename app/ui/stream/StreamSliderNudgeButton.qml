import QtQuick
import Vorlen.Example

// A round "-" or "+" beside the frame-rate slider; dimmed and inert while disabled.
Rectangle {
    id: nudge
    property string label
    signal tapped()

    width: 30; height: 30
    radius: 15
    color: Qt.rgba(1, 1, 1, 0.8)
    border.color: Theme.hex(0x0E1A14, 0.1)
    border.width: 1
    opacity: enabled ? 1 : 0.4
    Text {
        anchors.centerIn: parent
        textFormat: Text.PlainText
        text: nudge.label
        font.family: Theme.fontFamily; font.pixelSize: 16; font.weight: Font.Bold
        color: nudge.enabled ? Theme.ink : Theme.muted
    }
    TapHandler { onTapped: nudge.tapped() }
}
