import QtQuick
import Vorlen.Example

// Wireless debugging on the glasses; both chips rest while either switch runs.
GlassCard {
    id: card
    property var snap: ({})
    property bool connected: false
    signal setEnabled(bool enabled)
    // Only the camera glasses have wireless debugging, and only a kit that can switch it.
    readonly property bool available: snap.wifiAdbAvailable !== false
    readonly property bool chipsEnabled: connected && available && snap.wifiAdbBusy !== true
    // Without glasses, or where it cannot be switched, the chips cannot come on: dimmed as the hotspot card's are,
    // connected or not, beside the note's reason. While a switch runs they are off for a moment only, which their
    // colours show.
    readonly property real chipOpacity: connected && available ? 1 : 0.45
    objectName: "wifiAdbCard"
    corner: 22
    topPadding: 14; leftPadding: 16; bottomPadding: 14; rightPadding: 16

    Row {
        width: parent.width
        spacing: 10
        IconTileSm { systemName: "antenna.radiowaves.left.and.right"; anchors.verticalCenter: parent.verticalCenter }
        Column {
            width: parent.width - 42
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                textFormat: Text.PlainText; text: "Wi-Fi ADB"
                font.family: Theme.fontFamily; font.pixelSize: 16; font.weight: Font.Bold; color: Theme.ink
            }
            Text {
                objectName: "wifiAdbStatus"
                width: parent.width; wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight
                textFormat: Text.PlainText; text: card.snap.wifiAdbStatus || ""
                font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium
                color: card.snap.wifiAdbEnabled === true ? Theme.greenAccent : Theme.muted
            }
        }
    }
    Item {
        width: parent.width; height: 12 + chipRow.height
        Row {
            id: chipRow
            y: 12
            spacing: 8
            HotspotActionChip {
                objectName: "chipAdbEnable"; title: "Enable"; opacity: card.chipOpacity
                enabled: card.chipsEnabled; onTapped: card.setEnabled(true)
            }
            HotspotActionChip {
                objectName: "chipAdbDisable"; title: "Disable"; opacity: card.chipOpacity
                enabled: card.chipsEnabled; onTapped: card.setEnabled(false)
            }
        }
    }
    Item {
        objectName: "wifiAdbFailureRow"
        visible: (card.snap.wifiAdbFailure || "") !== ""
        width: parent.width; height: visible ? 8 + failureText.implicitHeight : 0
        Text {
            id: failureText
            objectName: "wifiAdbFailure"
            y: 8
            width: parent.width; wrapMode: Text.Wrap
            textFormat: Text.PlainText; text: card.snap.wifiAdbFailure || ""
            font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium; color: Theme.red
        }
    }
    Item {
        width: parent.width; height: 8 + note.implicitHeight
        Text {
            id: note
            objectName: "wifiAdbNote"
            y: 8
            width: parent.width; wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: !card.available
                  ? (card.snap.wifiAdbUnavailableReason
                     || "These glasses have no Wi-Fi ADB: wireless debugging needs Vorlen Live glasses.")
                  : "Vorlen Live only \u00B7 watch Console if nothing changes"
            font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium; color: Theme.muted
        }
    }
}
