import QtQuick
import Vorlen.Example

// One of the two gallery-mode choices.
Item {
    id: chip
    property string title
    property bool active: false
    signal tapped()
    implicitWidth: label.implicitWidth + 24
    implicitHeight: Math.max(36, label.implicitHeight + 16)
    opacity: enabled ? 1 : 0.45
    Rectangle {
        anchors.fill: parent; radius: height / 2
        color: chip.active ? Theme.hex(0x34C759, 0.16) : Theme.hex(0x0E1A14, 0.04)
        border.width: 1
        border.color: chip.active ? Theme.hex(0x34C759, 0.32) : Theme.hex(0x0E1A14, 0.05)
    }
    Text {
        id: label
        anchors.centerIn: parent
        textFormat: Text.PlainText; text: chip.title
        font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: chip.active ? Font.Bold : Font.Medium
        color: chip.active ? Theme.greenInk : Theme.muted
    }
    MouseArea { anchors.fill: parent; onClicked: chip.tapped() }
}
