import QtQuick

// The Console tab's ALL chip: dark while every event shows; with a tag picked it looks as the other chips do
// unpicked, so only the picked one is lit.
Rectangle {
    id: chip
    property string count
    property bool active: true
    signal clicked()
    objectName: "chip_ALL"
    implicitWidth: row.implicitWidth + 26
    implicitHeight: Math.max(36, row.implicitHeight) + 16
    radius: height / 2
    color: Theme.white(0.6)
    border.width: active ? 0 : 1
    border.color: Theme.white(0.75)
    gradient: active ? lit : null
    Gradient {
        id: lit
        GradientStop { position: 0; color: Theme.hex(0x28473A) }
        GradientStop { position: 1; color: Theme.hex(0x1F3A2A) }
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Text {
            objectName: "chipLabel"
            textFormat: Text.PlainText
            text: "ALL"
            font.family: Theme.fontFamily
            font.pixelSize: 12
            font.weight: Font.Bold
            font.letterSpacing: 0.5
            color: chip.active ? "white" : Theme.ink
        }
        Text {
            objectName: "chipCount"
            textFormat: Text.PlainText
            text: chip.count
            font.family: Theme.fontFamily
            font.pixelSize: 11
            font.weight: Font.Medium
            color: chip.active ? Theme.white(0.5) : Theme.muted
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    TapHandler { onTapped: chip.clicked() }
}
