import QtQuick
import Vorlen.Example

// The optional tuning parameters of photo requests; the AE divisor and ISO cap rows are locked in manual exposure.
SettingsTile {
    id: card
    property var model
    property var snap: ({})
    readonly property bool manual: snap.photoExposureManual === true
    // Glasses without a camera take no photo request; the upload card says why.
    readonly property bool available: snap.cameraSettingsAvailable !== false
    function act(name, value) { if (card.model) card.model.act(name, value === undefined ? null : value) }
    objectName: "tuningCard"
    enabled: available

    TileHeader { width: parent.width; caption: "PHOTO REQUEST TUNING"; value: card.snap.tuningValueLine || ""; locked: !card.available }
    CameraChipRow {
        objectName: "aeDivisorRow"; label: "ae divisor"; chips: card.snap.aeDivisorChips || []
        locked: card.manual || !card.available
        onPicked: (v) => card.act("setPhotoAeExposureDivisor", v)
    }
    CameraChipRow {
        objectName: "isoCapRow"; label: "iso cap"; chips: card.snap.isoCapChips || []
        locked: card.manual || !card.available
        onPicked: (v) => card.act("setPhotoIsoCap", v)
    }
    BoolTuningOptionGroup {
        label: "noise reduction"; chips: card.snap.noiseReductionChips || []; locked: !card.available
        onPicked: (v) => card.act("setPhotoNoiseReduction", v)
    }
    BoolTuningOptionGroup {
        label: "edge enhancement"; chips: card.snap.edgeEnhancementChips || []; locked: !card.available
        onPicked: (v) => card.act("setPhotoEdgeEnhancement", v)
    }
    BoolTuningOptionGroup {
        label: "mfnr"; chips: card.snap.mfnrChips || []; locked: !card.available
        onPicked: (v) => card.act("setPhotoMfnr", v)
    }
    BoolTuningOptionGroup {
        label: "zsl"; chips: card.snap.zslChips || []; locked: !card.available
        onPicked: (v) => card.act("setPhotoZsl", v)
    }
    CameraChipRow {
        objectName: "ispDigitalGainRow"; label: "isp digital gain"; chips: card.snap.ispDigitalGainChips || []
        locked: !card.available
        onPicked: (v) => card.act("setPhotoIspDigitalGain", v)
    }
    CameraChipRow {
        objectName: "ispAnalogGainRow"; label: "isp analog gain"; chips: card.snap.ispAnalogGainChips || []
        locked: !card.available
        onPicked: (v) => card.act("setPhotoIspAnalogGain", v)
    }
}
