import QtQuick
import Vorlen.Example

// One tile of the stat row: caption, value and a small line under it.
Item {
    id: tile
    property string label
    property string value
    property string sub
    property color subColor: Theme.muted
    property bool bold: false

    implicitHeight: column.implicitHeight + 26

    Shadow { target: surface; verticalOffset: 8; radius: 22; color: Theme.hex(0x0F2A1D, 0.07) }
    Rectangle {
        id: surface
        anchors.fill: parent
        radius: 18
        color: "white"
        border.color: Theme.white(0.7)
        border.width: 1
    }
    Column {
        id: column
        x: 14
        y: 13
        width: tile.width - 28
        spacing: 4
        Text {
            objectName: "tileLabel"
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: tile.label
            font.family: Theme.fontFamily; font.pixelSize: 10; font.weight: Font.DemiBold; font.letterSpacing: 1.1
            color: Theme.muted
        }
        Text {
            objectName: "tileValue"
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: tile.value
            font.family: Theme.fontFamily; font.pixelSize: 15
            font.weight: tile.bold ? Font.Bold : Font.DemiBold
            color: Theme.ink
        }
        Text {
            objectName: "tileSub"
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: tile.sub
            font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium
            color: tile.subColor
        }
    }
}
