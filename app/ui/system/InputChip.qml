import QtQuick
import Vorlen.Example

// One recent input: its rank and its label.
Rectangle {
    id: chip
    property string prefix
    property string label
    implicitHeight: Math.max(prefixText.implicitHeight, labelText.implicitHeight) + 14
    radius: 12
    color: Theme.hex(0x0E1A14, 0.04)
    Row {
        x: 10; anchors.verticalCenter: parent.verticalCenter
        width: chip.width - 20
        spacing: 6
        Text {
            id: prefixText
            objectName: "inputChipPrefix"
            visible: chip.prefix !== ""
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText; text: chip.prefix
            font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.DemiBold; color: Theme.muted
        }
        Text {
            id: labelText
            objectName: "inputChipLabel"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - (prefixText.visible ? prefixText.width + 6 : 0)
            maximumLineCount: 1; elide: Text.ElideRight
            fontSizeMode: Text.HorizontalFit; minimumPixelSize: 10
            textFormat: Text.PlainText; text: chip.label
            font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Bold; color: Theme.ink
        }
    }
}
