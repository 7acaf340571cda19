import QtQuick
import Vorlen.Example

// Firmware, Wi-Fi and signal of the connected glasses, three tiles sharing the width.
Row {
    id: row
    property var snap: ({})
    function textOf(key) { return row.snap[key] !== undefined ? String(row.snap[key]) : "" }
    readonly property real tileWidth: (width - 2 * spacing) / 3
    // The tallest the tiles stood since the glasses connected: a shorter value (a network named after "Waiting for
    // Wi-Fi report") leaves the room, so that nothing below moves under the finger, also on a screen built anew
    // after a visit to another tab.
    // Whether the glasses are connected; none yet on a screen being built, which gives back no room.
    property var connected: undefined
    readonly property bool holdRoom: connected === true
    // The snapshot too: the one of a screen being built or put away says nothing of the room kept for a restart.
    readonly property bool roomKnown: connected !== undefined && snap.otaRoomKeptAcrossDrop !== undefined
    // An update's restart drops the link: the glasses come back with it, into the same room.
    readonly property bool roomKept: snap.otaRoomKeptAcrossDrop === true
    readonly property real naturalHeight: Math.max(firmware.implicitHeight, wifi.implicitHeight, rssi.implicitHeight)
    readonly property real heldHeight: (holdRoom || snap.otaRestartHeld === true) && DeviceRoom.statWidth === width ? DeviceRoom.statHeight : 0
    function keepRoom() {
        if (!roomKnown)
            return
        if (!holdRoom) {
            if (!roomKept)
                DeviceRoom.statHeight = 0
        } else if (width > 0) {
            if (DeviceRoom.statWidth !== width) {
                DeviceRoom.statWidth = width
                DeviceRoom.statHeight = 0
            }
            DeviceRoom.statHeight = Math.max(DeviceRoom.statHeight, naturalHeight)
        }
    }
    onHoldRoomChanged: keepRoom()
    onRoomKnownChanged: keepRoom()
    onRoomKeptChanged: keepRoom()
    onNaturalHeightChanged: keepRoom()
    onWidthChanged: keepRoom()
    Component.onCompleted: keepRoom()
    readonly property real tileHeight: Math.max(naturalHeight, heldHeight)
    objectName: "statRow"
    spacing: 10
    height: tileHeight

    StatTile {
        id: firmware
        objectName: "statTile_firmware"
        width: row.tileWidth; height: row.tileHeight; anchors.verticalCenter: parent.verticalCenter
        label: "FIRMWARE"; value: row.textOf("firmwareLabel"); sub: row.textOf("firmwareSubLabel")
        subColor: row.snap.firmwareReported === true ? Theme.greenAccent : Theme.muted
    }
    StatTile {
        id: wifi
        objectName: "statTile_wifi"
        width: row.tileWidth; height: row.tileHeight; anchors.verticalCenter: parent.verticalCenter
        label: "WI-FI"; value: row.textOf("wifiLabel"); sub: row.textOf("wifiSubLabel")
        subColor: Theme.muted; bold: true
    }
    StatTile {
        id: rssi
        objectName: "statTile_rssi"
        width: row.tileWidth; height: row.tileHeight; anchors.verticalCenter: parent.verticalCenter
        label: "RSSI"; value: row.textOf("rssiLabel"); sub: row.textOf("rssiUpdatedLabel")
        subColor: row.snap.rssiReported === true ? Theme.greenAccent : Theme.muted; bold: true
    }
}
