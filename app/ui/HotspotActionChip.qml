import QtQuick

// The small capsule action of the hotspot and Wi-Fi debugging cards; only its colours show that it is disabled.
Item {
    id: chip
    property string title
    signal tapped()
    implicitWidth: label.implicitWidth + 18
    implicitHeight: Math.max(32, label.implicitHeight + 12)

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: chip.enabled ? Theme.hex(0x34C759, 0.14) : Theme.hex(0x0E1A14, 0.04)
    }
    Text {
        id: label
        objectName: "chipTitle"
        anchors.centerIn: parent
        textFormat: Text.PlainText
        text: chip.title
        font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Bold
        color: chip.enabled ? Theme.greenDeep : Theme.muted
    }
    MouseArea { anchors.fill: parent; onClicked: chip.tapped() }
}
