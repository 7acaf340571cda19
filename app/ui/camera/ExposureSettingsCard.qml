import QtQuick
import Vorlen.Example

// Manual exposure time and ISO; the slider rows show only while manual exposure is on.
SettingsTile {
    id: card
    property var model
    property var snap: ({})
    readonly property bool manual: snap.photoExposureManual === true
    // Glasses without a camera take no photo to expose; the upload card says why.
    readonly property bool available: snap.cameraSettingsAvailable !== false
    function act(name, value) { if (card.model) card.model.act(name, value) }
    objectName: "exposureCard"
    enabled: available

    TileHeader {
        width: parent.width
        caption: "MANUAL EXPOSURE"
        value: card.snap.exposureValueText || ""
        locked: !card.available
        CameraSwitch {
            objectName: "manualExposureSwitch"
            on: card.manual
            onToggled: (value) => card.act("setPhotoExposureManual", value)
        }
    }
    SliderRow {
        objectName: "exposureSliderRow"
        visible: card.manual
        width: parent.width
        from: 1000000
        to: 33333333
        step: 500000
        value: card.snap.photoExposureTimeNs || 0
        minusDisabled: card.snap.exposureMinusDisabled === true
        plusDisabled: card.snap.exposurePlusDisabled === true
        locked: !card.available
        onWrite: (v) => card.act("setPhotoExposureTimeNs", v)
    }
    RangeRow {
        objectName: "exposureRangeRow"
        visible: card.manual
        width: parent.width
        low: "1/1000s"
        preset: "Preset 1/120s"
        locked: !card.available
        high: "1/30s"
        onPresetTapped: card.act("setPhotoExposureTimeNs", 8333333)
    }
    Item {
        width: parent.width
        height: isoHeader.implicitHeight + 4
        TileHeader {
            id: isoHeader
            objectName: "isoHeader"
            y: 4
            width: parent.width
            caption: "ISO"
            value: card.snap.isoValueText || ""
            locked: !card.available
        }
    }
    SliderRow {
        objectName: "isoSliderRow"
        visible: card.manual
        width: parent.width
        from: 100
        to: 6400
        step: 50
        value: card.snap.photoIso || 0
        minusDisabled: card.snap.isoMinusDisabled === true
        plusDisabled: card.snap.isoPlusDisabled === true
        locked: !card.available
        onWrite: (v) => card.act("setPhotoIso", v)
    }
    RangeRow {
        objectName: "isoRangeRow"
        visible: card.manual
        width: parent.width
        low: "ISO 100"
        preset: "Preset ISO 200"
        locked: !card.available
        high: "ISO 6400"
        onPresetTapped: card.act("setPhotoIso", 200)
    }
}
