import QtQuick
import Vorlen.Example

// The hotspot switch and what the phone needs to reach the glasses' gallery over it.
GlassCard {
    id: card
    property var snap: ({})
    property bool connected: false
    signal action(string name)
    readonly property bool hotspotEnabled: snap.hotspotEnabled === true
    // Only the camera glasses have a hotspot.
    readonly property bool available: snap.hotspotAvailable !== false
    readonly property bool urlPresent: snap.galleryUrlPresent === true
    readonly property string reachability: snap.galleryServerReachability || ""
    readonly property bool openFailed: (snap.galleryStatusLine || "").indexOf(" could not be opened: ") >= 0
    // Where the switch cannot be used (no glasses, or glasses without a hotspot) no chip can come on either: they are
    // dimmed with it, connected or not. Beside a usable switch their colours say whether the hotspot is up.
    readonly property real chipOpacity: connected && available ? 1 : 0.45
    objectName: "hotspotCard"
    corner: 22
    topPadding: 14; leftPadding: 16; bottomPadding: 14; rightPadding: 16

    Item {
        width: parent.width
        height: Math.max(tile.height, titles.implicitHeight, toggle.height)
        IconTileSm { id: tile; systemName: "personalhotspot"; anchors.verticalCenter: parent.verticalCenter }
        Column {
            id: titles
            x: tile.width + 10
            width: toggle.x - x - 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                textFormat: Text.PlainText; text: "Hotspot"
                font.family: Theme.fontFamily; font.pixelSize: 16; font.weight: Font.Bold; color: Theme.ink
            }
            Text {
                objectName: "hotspotSubtitle"
                width: parent.width; wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight
                fontSizeMode: Text.HorizontalFit; minimumPixelSize: 10
                textFormat: Text.PlainText; text: card.snap.hotspotSubtitle || ""
                font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium
                color: card.snap.hotspotFailed === true ? Theme.red : card.hotspotEnabled ? Theme.greenAccent : Theme.muted
            }
        }
        // Where the knob sits follows the glasses' report, never the tap.
        Item {
            id: toggle
            objectName: "hotspotToggle"
            enabled: card.connected && card.available
            opacity: enabled ? 1 : 0.45
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 38; height: 22
            Rectangle {
                anchors.fill: parent; radius: height / 2; color: "white"
                border.width: 1.2
                border.color: card.hotspotEnabled ? Theme.hex(0x34C759, 0.72) : Theme.hex(0x0E1A14, 0.18)
            }
            Rectangle {
                objectName: "hotspotKnob"
                width: 18; height: 18; radius: 9; y: 2
                x: card.hotspotEnabled ? parent.width - width - 2 : 2
                color: card.snap.hotspotFailed === true ? Theme.red : card.hotspotEnabled ? Theme.greenAccent : Theme.mutedSoft
            }
            // The glasses answer at once and the knob moves under the pointer: the second click of a double click
            // was meant for the switch as it was and is dropped.
            readonly property SecondTapGuard taps: SecondTapGuard { title: String(card.hotspotEnabled) }
            readonly property bool takesTaps: taps.settled
            TapHandler { onTapped: (point) => { if (toggle.taps.take(point.timestamp)) card.action("toggleHotspot") } }
        }
    }
    Text {
        objectName: "hotspotExplanation"
        visible: !card.available
        width: parent.width
        topPadding: 6
        wrapMode: Text.Wrap
        textFormat: Text.PlainText; text: card.snap.hotspotExplanation || ""
        font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium; color: Theme.muted
    }
    Item { width: parent.width; height: 21; Rectangle { y: 10; width: parent.width; height: 1; color: Theme.hex(0x0E1A14, 0.05) } }

    Item {
        width: parent.width
        height: Math.max(galleryText.implicitHeight, chips.implicitHeight)
        Column {
            id: galleryText
            width: parent.width - chips.width - 12
            spacing: 2
            Text {
                textFormat: Text.PlainText; text: "Gallery server"
                font.family: Theme.fontFamily; font.pixelSize: 13; font.weight: Font.Bold; color: Theme.ink
            }
            Text {
                objectName: "galleryUrlLine"
                width: parent.width; wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight
                textFormat: Text.PlainText; text: card.snap.galleryUrlLine || ""
                font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium
                color: card.urlPresent ? Theme.greenAccent : Theme.muted
            }
            Item {
                visible: card.snap.galleryJoinLinePresent === true
                width: parent.width; height: joinLine.implicitHeight + 1
                Text {
                    id: joinLine
                    objectName: "galleryJoinLine"
                    y: 1
                    width: parent.width; wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight
                    textFormat: Text.PlainText; text: card.snap.galleryJoinLine || ""
                    font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium; color: Theme.muted
                }
            }
        }
        Column {
            id: chips
            anchors.right: parent.right
            spacing: 6
            Row {
                anchors.right: parent.right
                spacing: 6
                HotspotActionChip { objectName: "chipOpen"; opacity: card.chipOpacity; title: "Open"; enabled: card.urlPresent; onTapped: card.action("openGalleryServer") }
                HotspotActionChip { objectName: "chipJoinHelp"; opacity: card.chipOpacity; title: "Join help"; enabled: card.urlPresent; onTapped: card.action("openWifiSettings") }
            }
            Row {
                anchors.right: parent.right
                spacing: 6
                HotspotActionChip { objectName: "chipCopyUrl"; opacity: card.chipOpacity; title: "Copy URL"; enabled: card.urlPresent; onTapped: card.action("copyGalleryServerUrl") }
                HotspotActionChip {
                    objectName: "chipCopyPwd"; title: "Copy pwd"; opacity: card.chipOpacity
                    enabled: card.snap.galleryJoinLinePresent === true
                    onTapped: card.action("copyGalleryHotspotPassword")
                }
            }
        }
    }
    Item {
        width: parent.width
        height: 8 + status.implicitHeight
        Text {
            id: status
            objectName: "galleryStatus"
            y: 8
            width: parent.width; wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight
            textFormat: Text.PlainText; text: card.snap.galleryStatusLine || ""
            font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium
            // A reachable server the desktop could not open is still a failure to the user.
            color: card.openFailed ? Theme.red
                 : card.reachability === "reachable" ? Theme.greenAccent
                 : card.reachability === "unreachable" ? Theme.red : Theme.muted
        }
    }
}
