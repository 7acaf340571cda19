import QtQuick
import Vorlen.Example

// Field of view and crop position; nothing reaches the glasses until Apply. Every control is locked while applying.
SettingsTile {
    id: card
    property var model
    property var snap: ({})
    readonly property bool applying: snap.cameraSettingsApplying === true
    readonly property bool fullSensor: snap.fovFullSensor === true
    // Glasses without a camera, or none paired, have no field of view to set; the card says why, and nothing is asked.
    readonly property bool available: snap.cameraSettingsAvailable !== false && snap.fovAvailable !== false
    readonly property bool locked: applying || !available
    // Camera glasses saved but not connected: the values can be chosen, and wait for the glasses; Apply is off.
    readonly property string applyBlocked: snap.fovApplyBlocked || ""
    function act(name, value) { if (card.model) card.model.act(name, value === undefined ? null : value) }
    objectName: "fovCard"
    enabled: available

    TileHeader {
        width: parent.width
        caption: "FIELD OF VIEW"
        value: card.snap.fovValueLine || ""
        locked: !card.available
        Rectangle {
            objectName: "applyButton"
            width: applyText.implicitWidth + 24
            height: applyText.implicitHeight + 16
            radius: height / 2
            color: enabled ? Theme.hex(0x34C759, 0.16) : Theme.white(0.32)
            border.width: 1
            border.color: enabled ? Theme.hex(0x34C759, 0.28) : Theme.hex(0x0E1A14, 0.04)
            enabled: !card.locked && card.applyBlocked === ""
            Text {
                id: applyText
                objectName: "applyTitle"
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: card.applying ? "Applying..." : "Apply"
                font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Bold
                color: parent.enabled ? Theme.greenAccent : Theme.muted
            }
            TapHandler { onTapped: card.act("applyCameraSettings") }
        }
    }
    SliderRow {
        objectName: "fovSliderRow"
        width: parent.width
        from: 62
        to: 118
        step: 1
        value: card.snap.cameraFov || 0
        locked: card.locked
        minusDisabled: card.snap.fovMinusDisabled === true
        plusDisabled: card.snap.fovPlusDisabled === true
        onWrite: (v) => card.act("setCameraFov", v)
    }
    RangeRow {
        objectName: "fovRangeRow"
        width: parent.width
        low: "62\u00B0"
        preset: "Preset 102\u00B0"
        high: "118\u00B0"
        locked: card.locked
        onPresetTapped: card.act("setCameraFov", 102)
    }
    CameraChipRow {
        objectName: "cropRow"
        label: "crop position"
        chips: card.snap.roiChips || []
        locked: card.locked
        // The full sensor has no crop to place: the chips fade but keep their look.
        chipOpacity: card.fullSensor && !card.locked ? 0.45 : 1
        onPicked: (v) => { if (!card.fullSensor && !card.locked) card.act("setCameraRoiPosition", v) }
    }
    Text {
        objectName: "fovUnavailable"
        visible: !card.available
        width: parent.width
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: card.snap.fovUnavailable || ""
        font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium
        color: Theme.muted
    }
    Text {
        objectName: "fovApplyBlocked"
        visible: card.available && card.applyBlocked !== ""
        width: parent.width
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: card.applyBlocked
        font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium
        color: Theme.muted
    }
    Text {
        objectName: "cameraSettingsStatus"
        width: parent.width
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: card.snap.cameraSettingsStatus || ""
        font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.DemiBold
        color: Theme.muted
    }
}
