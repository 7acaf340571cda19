import QtQuick
import Vorlen.Example

// A horizontal slider over [from, to]; dragging reports each new value, the owner writes it to the view model.
Item {
    id: slider
    property real from: 0
    property real to: 1
    property real value: 0
    property color tint: Theme.greenAccent
    signal moved(real value)
    signal editingChanged(bool editing)
    implicitHeight: 28
    opacity: enabled ? 1 : 0.5
    readonly property real fraction: to > from ? Math.max(0, Math.min(1, (value - from) / (to - from))) : 0

    Rectangle {
        x: 0; width: parent.width; height: 4; radius: 2
        anchors.verticalCenter: parent.verticalCenter
        color: Theme.hex(0x0E1A14, 0.12)
    }
    Rectangle {
        objectName: "sliderFill"
        x: 0; width: parent.width * slider.fraction; height: 4; radius: 2
        anchors.verticalCenter: parent.verticalCenter
        color: slider.enabled ? slider.tint : Theme.muted
    }
    Rectangle {
        width: 22; height: 22; radius: 11
        x: (parent.width - width) * slider.fraction
        anchors.verticalCenter: parent.verticalCenter
        color: "white"
        border.color: Theme.hex(0x0E1A14, 0.12)
    }
    MouseArea {
        anchors.fill: parent
        function report(mouseX) {
            var f = Math.max(0, Math.min(1, mouseX / Math.max(1, width)))
            slider.moved(slider.from + f * (slider.to - slider.from))
        }
        onPressed: function (mouse) { slider.editingChanged(true); report(mouse.x) }
        onPositionChanged: function (mouse) { if (pressed) report(mouse.x) }
        onReleased: slider.editingChanged(false)
    }
}
