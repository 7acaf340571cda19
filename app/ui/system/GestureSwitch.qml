import QtQuick
import Vorlen.Example

// One touchpad gesture's default action; it shows what the view model holds and only asks for a change.
Item {
    id: row
    property string caption
    property bool on: true
    // Not known: the thumb rests in the middle of a grey track, neither on nor off.
    property bool known: true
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
        id: track
        objectName: "gestureSwitchTrack"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 51; height: 31
        Rectangle { anchors.fill: parent; radius: height / 2; color: row.on && row.known ? Theme.greenAccent : Theme.hex(0x0E1A14, 0.12) }
        Rectangle {
            objectName: "gestureSwitchThumb"
            width: 27; height: 27; radius: 13.5; y: 2; color: "white"
            x: !row.known ? (parent.width - width) / 2 : row.on ? parent.width - width - 2 : 2
        }
        // The thumb moves as soon as the glasses answer: the second click of a double click, meant for the switch as
        // it was, is dropped.
        readonly property SecondTapGuard taps: SecondTapGuard { title: !row.known ? "unknown" : String(row.on) }
        readonly property bool takesTaps: taps.settled
        TapHandler { onTapped: (point) => { if (track.taps.take(point.timestamp)) row.toggled(!row.on) } }
    }
}
