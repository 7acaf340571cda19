import QtQuick
import Vorlen.Example

// The System tab's first card: the joined network with Forget, the Scan button and the networks found. An open
// network is joined at once; a secured one asks the screen for the join sheet.
GlassCard {
    id: card
    property var snap: ({})
    property bool connected: false
    property bool expanded: false
    signal scanTapped()
    signal forgetTapped()
    signal networkTapped(string ssid, bool requiresPassword)
    // A network that cannot be joined now (no glasses, or glasses without Wi-Fi): the tap asks nonetheless, so that
    // the refusal says why.
    signal unjoinableNetworkTapped(string ssid)
    signal showMoreTapped()
    readonly property var rows: snap.wifiRows || []
    readonly property bool more: snap.wifiMoreAvailable === true
    readonly property var visibleRows: expanded ? rows : rows.slice(0, 3)
    // Only the camera glasses have Wi-Fi.
    readonly property bool scanAvailable: snap.wifiScanAvailable !== false
    readonly property bool joinable: connected && scanAvailable
    objectName: "wifiCard"
    topPadding: 18; leftPadding: 18; bottomPadding: 6; rightPadding: 18

    Item {
        width: parent.width
        height: Math.max(titles.implicitHeight, scan.height) + 4
        Column {
            id: titles
            spacing: 2
            Text {
                textFormat: Text.PlainText; text: "Wi-Fi"
                font.family: Theme.fontFamily; font.pixelSize: 17; font.weight: Font.Bold; font.letterSpacing: -0.17
                color: Theme.ink
            }
            Text {
                objectName: "wifiSubtitle"
                textFormat: Text.PlainText; text: card.snap.wifiSubtitle || ""
                font.family: Theme.fontFamily; font.pixelSize: 10; font.weight: Font.Medium; color: Theme.muted
            }
        }
        Rectangle {
            id: scan
            objectName: "wifiScanButton"
            enabled: card.connected && card.scanAvailable
            opacity: enabled ? 1 : 0.5
            anchors.right: parent.right
            anchors.verticalCenter: titles.verticalCenter
            width: scanRow.implicitWidth + 24; height: scanRow.implicitHeight + 14; radius: height / 2
            color: Theme.hex(0x0E1A14, 0.05)
            // Dimmed ink alone still reads as live beside the tab's other dimmed controls: off, it takes their muted
            // colour too.
            readonly property color ink: enabled ? Theme.ink : Theme.muted
            Row {
                id: scanRow
                anchors.centerIn: parent
                spacing: 6
                Icon { objectName: "wifiScanIcon"; name: "arrow.clockwise"; size: 10; weight: Font.Black; color: scan.ink }
                Text {
                    objectName: "wifiScanTitle"
                    textFormat: Text.PlainText; text: "Scan"
                    font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.DemiBold; color: scan.ink
                }
            }
            MouseArea { anchors.fill: parent; onClicked: card.scanTapped() }
        }
    }

    Text {
        objectName: "wifiExplanation"
        visible: !card.scanAvailable
        width: parent.width
        bottomPadding: 6
        wrapMode: Text.Wrap
        textFormat: Text.PlainText; text: card.snap.wifiExplanation || ""
        font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium; color: Theme.muted
    }

    // The rows are what the last scan found, by glasses that are not here to join one.
    Text {
        objectName: "wifiLastScanNote"
        visible: !card.connected && card.rows.length > 0
        width: parent.width
        bottomPadding: 6
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: card.snap.wifiNothingPaired === true
              ? "Found by the last scan. Pair glasses to join one of these networks."
              : "Found by the last scan. Connect glasses to join one of these networks."
        font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium; color: Theme.muted
    }

    // A scan or join under way, or why the last one failed.
    Text {
        objectName: "wifiStatus"
        visible: text !== ""
        width: parent.width
        bottomPadding: 6
        wrapMode: Text.Wrap
        textFormat: Text.PlainText; text: card.snap.wifiStatus || ""
        font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium
        color: card.snap.wifiStatusFailed === true ? Theme.red : Theme.muted
    }

    NetworkRowV {
        objectName: "currentWifiRow"
        visible: card.snap.currentWifiPresent === true
        width: parent.width
        name: card.snap.currentWifiName || ""
        sub: card.snap.currentWifiSub || ""
        subColor: Theme.greenAccent
        check: true
        trailingTitle: "Forget"
        trailingColor: Theme.red
        hasAction: true
        onTapped: card.forgetTapped()
    }

    Repeater {
        model: card.visibleRows
        // qmllint disable unqualified
        delegate: NetworkRowV {
            required property var modelData
            required property int index
            objectName: "wifiRow" + index
            width: card.width - card.leftPadding - card.rightPadding
            name: modelData.name
            sub: modelData.sub
            subColor: Theme.muted
            faint: true
            locked: modelData.requiresPassword
            last: index === card.visibleRows.length - 1 && !card.more
            trailingTitle: "Join"
            trailingColor: card.joinable ? Theme.greenDeep : Theme.mutedSoft
            hasAction: true
            onTapped: card.joinable ? card.networkTapped(modelData.name, modelData.requiresPassword)
                                    : card.unjoinableNetworkTapped(modelData.name)
        }
        // qmllint enable unqualified
    }

    Item {
        id: showMore
        objectName: "wifiShowMore"
        visible: card.more
        width: parent.width
        height: 12 + moreRow.implicitHeight + 2
        Rectangle { width: parent.width; height: 1; color: Theme.hex(0x0E1A14, 0.06) }
        Row {
            id: moreRow
            anchors.horizontalCenter: parent.horizontalCenter
            y: 12
            spacing: 6
            Text {
                objectName: "wifiShowMoreCaption"
                textFormat: Text.PlainText
                text: card.expanded ? "Show fewer networks" : (card.snap.wifiShowMoreCaption || "")
                font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Bold; color: Theme.greenInk
            }
            Icon {
                objectName: "wifiShowMoreChevron"
                name: card.expanded ? "chevron.up" : "chevron.down"
                size: 12; weight: Font.Black; color: Theme.greenInk
            }
        }
        MouseArea { anchors.fill: parent; onClicked: card.showMoreTapped() }
    }
}
