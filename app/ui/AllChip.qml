import QtQuick

// The Console tab's ALL chip: always dark, whatever the filter.
Rectangle {
    id: chip
    property string count
    signal clicked()
    objectName: "chip_ALL"
    implicitWidth: row.implicitWidth + 26
    implicitHeight: Math.max(36, row.implicitHeight) + 16
    radius: height / 2
    gradient: Gradient {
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
            color: "white"
        }
        Text {
            objectName: "chipCount"
            textFormat: Text.PlainText
            text: chip.count
            font.family: Theme.fontFamily
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Theme.white(0.5)
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    TapHandler { onTapped: chip.clicked() }
}
