import QtQuick
import Vorlen.Example

// The optional tuning parameters of photo requests; the AE divisor and ISO cap rows are locked in manual exposure.
SettingsTile {
    id: card
    property var model
    property var snap: ({})
    readonly property bool manual: snap.photoExposureManual === true
    function act(name, value) { if (card.model) card.model.act(name, value === undefined ? null : value) }
    objectName: "tuningCard"

    TileHeader { width: parent.width; caption: "PHOTO REQUEST TUNING"; value: card.snap.tuningValueLine || "" }
    CameraChipRow {
        objectName: "aeDivisorRow"; label: "ae divisor"; chips: card.snap.aeDivisorChips || []; locked: card.manual
        onPicked: (v) => card.act("setPhotoAeExposureDivisor", v)
    }
    CameraChipRow {
        objectName: "isoCapRow"; label: "iso cap"; chips: card.snap.isoCapChips || []; locked: card.manual
        onPicked: (v) => card.act("setPhotoIsoCap", v)
    }
    BoolTuningOptionGroup {
        label: "noise reduction"; chips: card.snap.noiseReductionChips || []
        onPicked: (v) => card.act("setPhotoNoiseReduction", v)
    }
    BoolTuningOptionGroup {
        label: "edge enhancement"; chips: card.snap.edgeEnhancementChips || []
        onPicked: (v) => card.act("setPhotoEdgeEnhancement", v)
    }
    BoolTuningOptionGroup {
        label: "mfnr"; chips: card.snap.mfnrChips || []
        onPicked: (v) => card.act("setPhotoMfnr", v)
    }
    BoolTuningOptionGroup {
        label: "zsl"; chips: card.snap.zslChips || []
        onPicked: (v) => card.act("setPhotoZsl", v)
    }
    CameraChipRow {
        objectName: "ispDigitalGainRow"; label: "isp digital gain"; chips: card.snap.ispDigitalGainChips || []
        onPicked: (v) => card.act("setPhotoIspDigitalGain", v)
    }
    CameraChipRow {
        objectName: "ispAnalogGainRow"; label: "isp analog gain"; chips: card.snap.ispAnalogGainChips || []
        onPicked: (v) => card.act("setPhotoIspAnalogGain", v)
    }
}
