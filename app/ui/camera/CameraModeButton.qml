import QtQuick
import Vorlen.Example

// One segment of the capture mode selector.
Rectangle {
    id: button
    property string title
    property string systemImage
    property bool active: false
    signal tapped()
    objectName: "modeButton_" + title
    implicitHeight: Math.max(42, content.implicitHeight)
    radius: 12
    color: active ? "white" : "transparent"
    border.width: 1
    border.color: active ? Theme.hex(0x0E1A14, 0.08) : "transparent"

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 8
        Icon {
            name: button.systemImage; size: 13; weight: Font.Bold
            color: button.active ? Theme.ink : Theme.muted
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: button.title
            font.family: Theme.fontFamily; font.pixelSize: 13; font.weight: Font.Bold
            color: button.active ? Theme.ink : Theme.muted
        }
    }
    TapHandler { onTapped: button.tapped() }
}
