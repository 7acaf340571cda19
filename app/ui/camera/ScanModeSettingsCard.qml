import QtQuick
import Vorlen.Example

// Barcode scan mode on or off, and what it does.
SettingsTile {
    id: card
    property var model
    property var snap: ({})
    readonly property bool scanMode: snap.scanMode === true
    // Glasses without a camera take no scan preset; the card says why where the switch is.
    readonly property bool available: snap.cameraSettingsAvailable !== false
    objectName: "scanModeCard"
    enabled: available

    TileHeader {
        width: parent.width
        caption: "SCAN MODE"
        value: card.scanMode ? "Barcode capture preset" : "Standard photo capture"
        locked: !card.available
        CameraSwitch {
            objectName: "scanModeSwitch"
            on: card.scanMode
            onToggled: (value) => { if (card.model) card.model.act("setScanMode", value) }
        }
    }
    Text {
        objectName: "scanModeDescription"
        visible: card.scanMode && card.available
        width: parent.width
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: "Applies the AE-divisor / ISO-cap barcode preset and keeps the glasses button preset in sync."
        font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium
        color: Theme.muted
    }
    Text {
        objectName: "scanModeUnavailable"
        visible: !card.available
        width: parent.width
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: card.snap.cameraSettingsExplanation || ""
        font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium
        color: Theme.muted
    }
}
