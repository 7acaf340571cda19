import QtQuick
import Vorlen.Example

// One touchpad gesture's default action; it shows what the view model holds and only asks for a change.
Item {
    id: row
    property string caption
    property bool on: true
    signal toggled(bool value)
    implicitHeight: Math.max(label.implicitHeight, 31)
    opacity: enabled ? 1 : 0.5
    Text {
        id: label
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText; text: row.caption
        font.family: Theme.fontFamily; font.pixelSize: 15; color: Theme.ink
    }
    Item {
        objectName: "gestureSwitchTrack"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 51; height: 31
        Rectangle { anchors.fill: parent; radius: height / 2; color: row.on ? Theme.greenAccent : Theme.hex(0x0E1A14, 0.12) }
        Rectangle { width: 27; height: 27; radius: 13.5; y: 2; x: row.on ? parent.width - width - 2 : 2; color: "white" }
        MouseArea { anchors.fill: parent; onClicked: row.toggled(!row.on) }
    }
}
