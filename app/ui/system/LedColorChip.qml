import QtQuick
import Vorlen.Example

// One LED colour.
Item {
    id: chip
    property string colorName
    property string label
    property bool active: false
    signal tapped()
    readonly property color swatch: colorName === "red" ? Theme.red
                                  : colorName === "blue" ? Theme.ble
                                  : colorName === "orange" ? Theme.amber
                                  : colorName === "white" ? "white" : Theme.greenAccent
    readonly property color outline: !active ? Theme.hex(0x0E1A14, 0.05)
                                   : colorName === "white" ? Theme.hex(0x0E1A14, 0.16)
                                   : Qt.rgba(swatch.r, swatch.g, swatch.b, 0.42)
    implicitHeight: Math.max(34, row.implicitHeight + 14)
    opacity: enabled ? 1 : 0.45
    Rectangle {
        objectName: "ledChipBackground"
        anchors.fill: parent; radius: height / 2
        color: chip.active ? "white" : Theme.hex(0x0E1A14, 0.04)
        border.width: 1; border.color: chip.outline
    }
    Row {
        id: row
        anchors.centerIn: parent
        width: Math.min(implicitWidth, chip.width - 12)
        spacing: 4
        Rectangle {
            objectName: "ledSwatch"
            width: 8; height: 8; radius: 4; anchors.verticalCenter: parent.verticalCenter
            color: chip.swatch
            border.width: 1
            border.color: chip.colorName === "white" ? Theme.hex(0x0E1A14, 0.16) : "transparent"
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, chip.width - 24)
            maximumLineCount: 1; fontSizeMode: Text.HorizontalFit; minimumPixelSize: 7
            textFormat: Text.PlainText; text: chip.label
            font.family: Theme.fontFamily; font.pixelSize: 10; font.weight: chip.active ? Font.DemiBold : Font.Medium
            color: chip.active ? Theme.ink : Theme.muted
        }
    }
    MouseArea { anchors.fill: parent; onClicked: chip.tapped() }
}
