import QtQuick
import Vorlen.Example

// A CameraOptionGroup over a list of chips from the snapshot ({label, value, highlight}); a tap hands the chip's
// value on unless the row is locked.
CameraOptionGroup {
    id: row
    property var chips: []
    property bool locked: false
    property real chipOpacity: 1
    signal picked(var value)

    Repeater {
        model: row.chips
        // qmllint disable unqualified
        CameraOptionChip {
            required property var modelData
            value: modelData.label
            highlight: modelData.highlight === true
            disabled: row.locked
            opacity: row.chipOpacity
            onTapped: if (!row.locked) row.picked(modelData.value)
        }
        // qmllint enable unqualified
    }
}
