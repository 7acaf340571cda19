import QtQuick
import Vorlen.Example

// An on/off tuning parameter with its "Unset", "On" and "Off" chips.
CameraChipRow {
    objectName: "boolTuning_" + label
}
