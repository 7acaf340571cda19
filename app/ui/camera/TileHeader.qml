import QtQuick
import Vorlen.Example

// A tile's caption above its value, with an optional control at the trailing edge.
Item {
    id: header
    property string caption
    property string value
    // On a card that is off the value is no live setting of the glasses: it loses its green.
    property bool locked: false
    default property alias trailing: trailingSlot.data
    implicitHeight: Math.max(texts.implicitHeight, trailingSlot.childrenRect.height)

    Column {
        id: texts
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            objectName: "tileCaption"
            textFormat: Text.PlainText
            text: header.caption
            font.family: Theme.fontFamily; font.pixelSize: 10; font.weight: Font.Bold; font.letterSpacing: 1.1
            color: Theme.muted
        }
        Text {
            objectName: "tileValue"
            textFormat: Text.PlainText
            text: header.value
            font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Bold
            color: header.locked ? Theme.muted : Theme.greenAccent
        }
    }
    Item {
        id: trailingSlot
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
}
