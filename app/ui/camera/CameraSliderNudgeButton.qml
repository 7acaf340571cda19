import QtQuick
import Vorlen.Example

// The round "-" or "+" beside a slider; inert and faded while disabled.
Rectangle {
    id: button
    property string label
    property bool disabled: false
    signal tapped()
    objectName: "nudge_" + (label === "-" ? "minus" : "plus")
    width: 34
    height: 34
    radius: 17
    color: Theme.white(0.78)
    border.width: 1
    border.color: Theme.hex(0x0E1A14, 0.08)
    opacity: disabled ? 0.4 : 1

    Text {
        anchors.centerIn: parent
        textFormat: Text.PlainText
        text: button.label
        font.family: Theme.fontFamily; font.pixelSize: 22; font.weight: Font.Black
        color: button.disabled ? Theme.muted : Theme.ink
    }
    TapHandler { enabled: !button.disabled; onTapped: button.tapped() }
}
