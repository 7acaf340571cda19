import QtQuick
import Vorlen.Example

// "-", a slider and "+": the buttons step the value by one step unsnapped, the slider writes it snapped to the step.
Item {
    id: row
    property real from
    property real to
    property real value
    property real step: 1
    property bool minusDisabled: false
    property bool plusDisabled: false
    property bool locked: false
    signal write(real value)
    implicitHeight: 34

    // Halves go away from zero, as the view model's own rounding does.
    function snapped(v) { return Math.sign(v) * Math.round(Math.abs(v) / step) * step }

    CameraSliderNudgeButton {
        id: minus
        label: "-"
        disabled: row.locked || row.minusDisabled
        onTapped: row.write(row.value - row.step)
    }
    CameraSlider {
        objectName: "slider"
        x: minus.width + 10
        width: row.width - 2 * (minus.width + 10)
        anchors.verticalCenter: parent.verticalCenter
        from: row.from
        to: row.to
        value: row.value
        enabled: !row.locked
        onMoved: (v) => row.write(row.snapped(v))
    }
    CameraSliderNudgeButton {
        anchors.right: parent.right
        label: "+"
        disabled: row.locked || row.plusDisabled
        onTapped: row.write(row.value + row.step)
    }
}
