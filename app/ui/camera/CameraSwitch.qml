import QtQuick
import Vorlen.Example

// An on/off switch that shows the view model's value and only asks for a change.
Item {
    id: control
    property bool on: false
    signal toggled(bool value)
    implicitWidth: 51
    implicitHeight: 31
    opacity: enabled ? 1 : 0.5
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: control.on ? Theme.greenAccent : Theme.hex(0x0E1A14, 0.12)
    }
    Rectangle { width: 27; height: 27; radius: 13.5; y: 2; x: control.on ? parent.width - width - 2 : 2; color: "white" }
    // The value changes at once and the knob moves under the pointer: the second click of a double click, meant for
    // the switch as it was, is dropped.
    readonly property SecondTapGuard taps: SecondTapGuard { title: String(control.on) }
    readonly property bool takesTaps: taps.settled
    TapHandler { onTapped: (point) => { if (control.taps.take(point.timestamp)) control.toggled(!control.on) } }
}
