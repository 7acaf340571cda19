import QtQuick
import Vorlen.Example

// Which glasses the pair and connect actions address: the connected ones, the saved default, or a scan result.
Rectangle {
    id: picker
    property var snap: ({})
    property bool paired: false
    property bool connected: false
    // The connected glasses restart into an update: their row waits for them.
    property bool restarting: false
    readonly property var rows: snap.discoveredRows !== undefined ? snap.discoveredRows : []
    readonly property int count: snap.discoveredCount !== undefined ? snap.discoveredCount : 0
    readonly property bool showHint: !connected && !paired && count === 0 && snap.scanHintPresent === true
    readonly property bool showScanning: !connected && !paired && count === 0 && !showHint && snap.scanning === true
    // No glasses paired in a run with a ring: the paired ring is this box's row whichever chip is chosen, so a chip
    // tapped moves nothing below. With the ring the model to scan for, the row is where the scan lists it, so the ring
    // that connects takes its listed row's place; it stands for the "Scan required" and scanning rows too, so that a
    // scan's start moves nothing either.
    readonly property bool ringInside: !connected && !paired && snap.ringShown === true && ringRoom
    readonly property bool ringChosen: snap.ringScanChosen === true
    // The scan that lists the paired ring shows it once, in the listed row that can be chosen.
    readonly property bool ringListed: ringChosen && rows.some(row => row.name === textOf("ringName"))
    // Before the app's first state it is not known whether glasses are saved: the box says nothing.
    readonly property bool stateShown: snap.paired !== undefined
    readonly property bool showScanRequired: stateShown && !connected && !paired && count === 0 && !showHint && !showScanning
                                             && !(ringInside && ringChosen)
    function textOf(key) { return picker.snap[key] !== undefined ? String(picker.snap[key]) : "" }
    signal picked(var row)
    signal forgetRing()
    objectName: "targetPicker"

    // Room for a scan's end words (below the ring's row where the ring may be the model chosen), so that their
    // coming moves neither Scan nor Pair; in a run with a ring every chip keeps the ring's room, so a chip tapped
    // moves them neither.
    readonly property bool ringRoom: snap.ringScanChosen === true
                                     || (snap.ringScanModel !== undefined && String(snap.ringScanModel) !== "")
    readonly property real endRoom: connected || paired ? 0 : heading.height + 8
                                                               + (ringRoom ? ringRow.height + 8 : 0)
                                                               + hintHeading.implicitHeight + 6 + endSample.implicitHeight
    implicitHeight: Math.max(body.implicitHeight, endRoom) + 24
    radius: 18
    clip: true
    color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.035)

    Column {
        id: body
        x: 12; y: 12
        width: picker.width - 24
        spacing: 8

        Item {
            id: heading
            width: parent.width
            height: Math.max(title.implicitHeight, countText.implicitHeight)
            Text {
                id: title
                objectName: "targetPickerTitle"
                textFormat: Text.PlainText
                // With the ring the model to scan for, the scan lists rings.
                text: !picker.stateShown ? ""
                      : picker.connected ? "Connected device" : picker.paired ? "Paired glasses"
                      : picker.ringChosen ? "Choose ring" : "Choose glasses"
                font.family: Theme.monoFamily; font.pixelSize: 10; font.weight: Font.DemiBold; font.letterSpacing: 1.4
                color: Qt.rgba(Theme.inkAlt.r, Theme.inkAlt.g, Theme.inkAlt.b, 0.45)
            }
            Text {
                id: countText
                objectName: "targetPickerCount"
                anchors.right: parent.right
                // Beside the ring in the box, a scan that has found nothing yet says here that it runs.
                visible: !picker.paired && (picker.count > 0 || picker.ringInside && picker.ringChosen
                                                                 && picker.showScanning)
                textFormat: Text.PlainText
                // While the scan looks on, the list may still grow: it says so, and for how long.
                text: picker.count + " found" + (picker.textOf("scanTimeLeft") !== ""
                                                 ? " \u00b7 scanning (" + picker.textOf("scanTimeLeft") + ")" : "")
                font.family: Theme.fontFamily; font.pixelSize: 10; font.weight: Font.DemiBold
                color: Theme.greenDeep
            }
        }

        TargetDeviceRow {
            objectName: "connectedTargetRow"
            visible: picker.connected
            enabled: false
            width: parent.width
            name: picker.textOf(picker.restarting ? "savedTargetName" : "deviceLabel")
            detail: picker.restarting ? "Restarting to finish the update" : "Active BLE connection"
            selected: true
        }
        TargetDeviceRow {
            objectName: "savedTargetRow"
            visible: !picker.connected && picker.paired
            enabled: false
            width: parent.width
            name: picker.textOf("savedTargetName")
            detail: picker.textOf("savedTargetDetail")
            // Room for the longest it says (the search's end): Connect and Cancel take each other's place unmoved.
            detailLines: 3
            selected: true
            mark: picker.textOf("savedTargetMark")
        }
        RingRow {
            id: ringRow
            objectName: "ringStatusRow"
            visible: picker.ringInside && !picker.ringListed
            width: parent.width
            name: picker.textOf("ringName")
            detail: picker.textOf("ringDetail")
            selected: picker.snap.ringConnected === true
            onForget: picker.forgetRing()
        }
        Column {
            objectName: "scanHintBlock"
            visible: picker.showHint
            width: parent.width
            spacing: 6
            Text {
                id: hintHeading
                objectName: "scanHintHeading"
                width: parent.width; wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: "Glasses may be in use"
                font.family: Theme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold
                color: "black"
            }
            Text {
                objectName: "scanHintText"
                width: parent.width; wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: picker.textOf("scanHint")
                font.family: Theme.fontFamily; font.pixelSize: 15
                color: Theme.muted
            }
            // The longest end words the app says, to measure their room by.
            Text {
                id: endSample
                visible: false
                width: parent.width; wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: "The scan found no Even Realities R1 but the one connected (0000). Check that another is switched "
                      + "on and nearby, then scan again."
                font.family: Theme.fontFamily; font.pixelSize: 15
            }
        }
        TargetDeviceRow {
            objectName: "scanningRow"
            visible: picker.showScanning && !(picker.ringInside && picker.ringChosen)
            enabled: false
            width: parent.width
            name: picker.textOf("scanningLabel")
            detail: "Glasses found nearby are listed here as the scan finds them."
            selected: false
        }
        TargetDeviceRow {
            objectName: "scanRequiredRow"
            visible: picker.showScanRequired
            enabled: false
            width: parent.width
            name: "Scan required"
            // A paired ring shows below: only the glasses are still to pair. What the Unpair could not do comes first.
            detail: (picker.textOf("unpairNote") !== "" ? picker.textOf("unpairNote") + " " : "")
                    + (picker.snap.ringShown === true ? "No glasses paired yet. Scan, choose glasses, then Pair."
                       : picker.ringChosen ? "Nothing paired yet. Scan, choose a ring, then Pair."
                                           : "Nothing paired yet. Scan, choose glasses, then Pair.")
            selected: false
        }
        Column {
            id: discovered
            objectName: "discoveredRows"
            visible: !picker.connected && !picker.paired && picker.count > 0
            width: parent.width
            spacing: 8
            Repeater {
                model: picker.rows
                // qmllint disable unqualified
                // The paired ring's row offers Forget, as its own row does.
                delegate: RingRow {
                    required property var modelData
                    objectName: "discoveredRow"
                    width: discovered.width
                    pickable: true
                    forgetShown: modelData.pairedRing === true
                    name: modelData.name
                    detail: modelData.detail
                    selected: modelData.selected === true
                    onTapped: picker.picked({ index: modelData.index, key: modelData.key })
                    onForget: picker.forgetRing()
                }
                // qmllint enable unqualified
            }
        }
    }
}
