import QtQuick
import Vorlen.Example

// Where captured media go and the capture options: destination switches, upload address and test, phone receiver
// state, size and compression chips and the settings tiles (only the field of view in video mode). On glasses without
// a camera the options are off, and one line says why.
GlassCard {
    id: card
    property var model
    property var snap: ({})
    property string mode: "photo"
    readonly property bool photo: mode === "photo"
    readonly property bool cloud: snap.cloudServerEnabled === true
    readonly property bool storage: snap.glassesStorageEnabled === true
    readonly property bool showsAddress: !photo || cloud
    readonly property string hint: (photo ? snap.setupHintPhoto : snap.setupHintVideo) || ""
    // Glasses without a camera take none of the settings below, nor a capture to receive.
    readonly property bool settingsAvailable: snap.cameraSettingsAvailable !== false
    function act(name, value) { if (card.model) card.model.act(name, value === undefined ? null : value) }
    objectName: "uploadCard"
    corner: 22
    topPadding: 16; bottomPadding: 16; leftPadding: 18; rightPadding: 18

    Item {
        width: parent.width
        height: headerTitle.implicitHeight + 12
        Text {
            id: headerTitle
            objectName: "uploadTitle"
            textFormat: Text.PlainText
            text: card.photo ? "PHOTO DESTINATION" : "UPLOAD TO"
            font.family: Theme.fontFamily; font.pixelSize: 10; font.weight: Font.DemiBold; font.letterSpacing: 1.2
            color: Theme.muted
        }
        Text {
            objectName: "testWebhookButton"
            visible: card.showsAddress
            anchors.right: parent.right
            textFormat: Text.PlainText
            text: "test webhook"
            font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium
            // Only camera glasses send to the address it tests.
            enabled: card.settingsAvailable
            color: enabled ? Theme.greenAccent : Theme.muted
            // In video mode the address typed here is the one tested: videos go nowhere else.
            TapHandler { onTapped: card.act("testWebhook", card.photo ? undefined : "video") }
        }
    }

    Text {
        objectName: "cameraSettingsExplanation"
        visible: !card.settingsAvailable
        width: parent.width
        bottomPadding: 12
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: card.snap.cameraSettingsExplanation || ""
        font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium
        color: Theme.muted
    }

    FixedMediaServerRow { visible: !card.photo; width: parent.width }
    Item { visible: !card.photo; width: 1; height: 12 }

    InsetPanel {
        objectName: "cloudSwitchRow"
        visible: card.photo
        enabled: card.settingsAvailable
        width: parent.width
        hPad: 12; vPad: 10
        SwitchRow {
            width: parent.width; title: "Use media cloud server"; on: card.cloud
            onToggled: (value) => card.act("setPhotoDestination", value ? "macBookServer" : "thisPhone")
        }
    }
    InsetPanel {
        objectName: "glassesSwitchRow"
        visible: card.photo
        enabled: card.settingsAvailable
        width: parent.width
        hPad: 12; vPad: 10
        SwitchRow {
            width: parent.width; title: "Save and preview from glasses"; on: card.storage
            onToggled: (value) => card.act("setPhotoDestination", value ? "glassesStorage" : "thisPhone")
        }
    }

    Text {
        objectName: "destinationExplanation"
        visible: !card.photo || card.cloud || card.storage
        width: parent.width
        bottomPadding: 12
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        // Beside glasses without a camera the line says which glasses upload, and why the test is off.
        text: (card.showsAddress && (card.photo ? card.snap.uploadExplanationPhoto : card.snap.uploadExplanationVideo))
              || (!card.photo ? "Cloud server receives MP4 uploads."
                              : card.cloud ? "Cloud server receives photo uploads."
                                           : "Photos stay on the glasses. Capture unlocks when the gallery connection is ready.")
        font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium
        color: Theme.muted
    }

    InsetPanel {
        objectName: "uploadAddressRow"
        visible: card.showsAddress
        width: parent.width
        Item {
            width: parent.width
            height: Math.max(postLabel.implicitHeight, field.implicitHeight)
            Text {
                id: postLabel
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText; text: "POST"
                font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.DemiBold; font.letterSpacing: 0.5
                color: Theme.greenAccent
            }
            Rectangle {
                id: divider
                x: postLabel.implicitWidth + 10
                anchors.verticalCenter: parent.verticalCenter
                width: 1; height: 14
                color: Theme.hex(0x0E1A14, 0.12)
            }
            ModelTextInput {
                id: field
                objectName: "webhookUrlField"
                x: divider.x + 11
                width: parent.width - x
                anchors.verticalCenter: parent.verticalCenter
                clip: true
                modelText: card.snap.webhookUrl || ""
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhUrlCharactersOnly
                font.family: Theme.fontFamily; font.pixelSize: 13; font.weight: Font.Medium
                color: Theme.ink
                onTextEdited: card.act("setWebhookUrl", text)
                onAccepted: focus = false
                Text {
                    visible: field.text === ""
                    textFormat: Text.PlainText; text: "Media upload URL"
                    font: field.font
                    color: Theme.muted
                }
            }
        }
    }

    // The check a recording makes first, so that a refusal of it is no surprise; beside glasses without a camera, in
    // either mode, that the address is kept for camera glasses.
    Text {
        objectName: "uploadCheckText"
        visible: card.showsAddress && (!card.photo || !card.settingsAvailable)
        width: parent.width
        topPadding: 8
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: card.snap.videoUploadCheck || ""
        font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium
        color: Theme.muted
    }

    InsetPanel {
        objectName: "phoneReceiverRow"
        visible: card.photo && !card.cloud && !card.storage
        width: parent.width
        Item {
            width: parent.width
            height: receiverText.implicitHeight
            Rectangle {
                objectName: "receiverDot"
                width: 8; height: 8; radius: 4
                anchors.verticalCenter: parent.verticalCenter
                color: card.snap.phonePhotoServerRunning === true ? Theme.greenAccent
                                                                  : Qt.rgba(Theme.muted.r, Theme.muted.g, Theme.muted.b, 0.5)
            }
            Text {
                id: receiverText
                objectName: "receiverText"
                x: 18
                // Wraps inside the row at narrow widths rather than running past its edge.
                width: parent.width - x
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                // With none paired no capture starts it, whatever model is picked.
                text: card.snap.phonePhotoServerRunning === true ? "Phone receiver ready"
                      : card.snap.nothingPaired === true ? "No glasses paired: no phone receiver"
                      : card.settingsAvailable ? "Phone receiver starts on capture"
                                               : "No camera on these glasses: no phone receiver"
                font.family: Theme.fontFamily; font.pixelSize: 13; font.weight: Font.Medium
                color: Theme.ink
            }
        }
    }

    InsetPanel {
        objectName: "setupHintPanel"
        visible: card.hint !== ""
        width: parent.width
        hPad: 12; vPad: 10
        Text {
            objectName: "setupHintText"
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: card.hint
            font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium
            color: Theme.muted
        }
    }

    Column {
        objectName: "optionsStack"
        width: parent.width
        spacing: 10
        CameraChipRow {
            objectName: "photoSizeRow"; visible: card.photo; label: "photo size"; chips: card.snap.photoSizeChips || []
            locked: !card.settingsAvailable
            onPicked: (v) => card.act("setPhotoSize", v)
        }
        CameraChipRow {
            objectName: "photoCompressionRow"; visible: card.photo; label: "photo compress"
            chips: card.snap.photoCompressionChips || []
            locked: !card.settingsAvailable
            onPicked: (v) => card.act("setPhotoCompression", v)
        }
        ExposureSettingsCard { visible: card.photo; width: parent.width; model: card.model; snap: card.snap }
        PhotoRequestTuningSettingsCard { visible: card.photo; width: parent.width; model: card.model; snap: card.snap }
        CameraFovSettingsCard { width: parent.width; model: card.model; snap: card.snap }
    }
}
