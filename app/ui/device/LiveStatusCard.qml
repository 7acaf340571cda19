import QtQuick
import Vorlen.Example

// The Device tab's read-only summary: up to fourteen labelled rows from the snapshot.
GlassCard {
    id: card
    property var snap: ({})
    property var common: ({})
    function textOf(key) { return card.snap[key] !== undefined ? String(card.snap[key]) : "" }
    readonly property color greenPrimary: Theme.greenPrimary
    function greenAt(opacity) { return Qt.rgba(greenPrimary.r, greenPrimary.g, greenPrimary.b, opacity) }
    objectName: "liveStatusCard"
    leftPadding: 0
    rightPadding: 0

    Item {
        x: 18
        width: parent.width - 36
        height: Math.max(titleRow.implicitHeight, badge.height)
        Row {
            id: titleRow
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Rectangle { width: 7; height: 7; radius: 3.5; color: Theme.greenPrimary; anchors.verticalCenter: parent.verticalCenter }
            Text {
                textFormat: Text.PlainText
                text: "Live status"
                font.family: Theme.fontFamily; font.pixelSize: 16; font.weight: Font.Bold
                color: Theme.inkAlt
            }
        }
        Rectangle {
            id: badge
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: rec.implicitWidth + 20
            height: rec.implicitHeight + 8
            radius: height / 2
            color: Qt.rgba(Theme.greenInk.r, Theme.greenInk.g, Theme.greenInk.b, 0.06)
            Text {
                id: rec
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: "REC"
                font.family: Theme.monoFamily; font.pixelSize: 10; font.weight: Font.DemiBold; font.letterSpacing: 1.6
                color: Theme.greenInk
            }
        }
    }
    Item { width: 1; height: 16 }

    Column {
        id: rows
        objectName: "liveStatusRows"
        x: 18
        width: parent.width - 36
        spacing: 0

        StatusKVRow { objectName: "kv_LAST ACTION"; width: rows.width; label: "LAST ACTION"; value: card.common.lastAction !== undefined ? String(card.common.lastAction) : ""; first: true }
        StatusKVRow {
            objectName: "kv_CONNECTION"; width: rows.width; label: "CONNECTION"
            Row {
                spacing: 6
                // Green only while connected: beside DISCONNECTED or SCANNING it would say otherwise.
                Rectangle {
                    objectName: "liveConnectionDot"
                    width: 6; height: 6; radius: 3; anchors.verticalCenter: parent.verticalCenter
                    color: card.common.glassesConnected === true ? Theme.greenPrimary : Theme.muted
                }
                Text {
                    objectName: "liveConnectionText"
                    textFormat: Text.PlainText
                    text: card.textOf("connectionLabel")
                    font.family: Theme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold
                    color: Theme.greenInk
                }
            }
        }
        StatusKVRow { objectName: "kv_DEVICE"; width: rows.width; label: "DEVICE"; value: card.textOf("deviceLabel"); mono: true }
        StatusKVRow {
            objectName: "kv_ASG CLIENT"; width: rows.width; label: "ASG CLIENT"; mono: true
            visible: card.snap.showVorlenLiveVersions === true; value: card.textOf("asgClientVersion")
        }
        StatusKVRow {
            objectName: "kv_MTK"; width: rows.width; label: "MTK"; mono: true
            visible: card.snap.showVorlenLiveVersions === true; value: card.textOf("mtkVersion")
        }
        StatusKVRow {
            objectName: "kv_BES"; width: rows.width; label: "BES"; mono: true
            visible: card.snap.showVorlenLiveVersions === true; value: card.textOf("besVersion")
        }
        StatusKVRow {
            objectName: "kv_BATTERY"; width: rows.width; label: "BATTERY"
            Row {
                spacing: 8
                Text {
                    objectName: "liveBatteryText"
                    anchors.verticalCenter: parent.verticalCenter
                    // A sentence such as "These glasses report no battery" wraps in the value column.
                    width: Math.min(implicitWidth, rows.width - 104)
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: card.textOf("batteryLabel")
                    font.family: Theme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold
                    color: Theme.inkAlt
                }
                // Only while the glasses charge: beside "Waiting for status" or "Not connected" it would contradict them.
                Rectangle {
                    objectName: "chargingBadge"
                    visible: card.snap.batteryCharging === true
                    anchors.verticalCenter: parent.verticalCenter
                    width: badgeRow.implicitWidth + 16
                    height: badgeRow.implicitHeight + 4
                    radius: height / 2
                    color: card.greenAt(0.08)
                    Row {
                        id: badgeRow
                        anchors.centerIn: parent
                        spacing: 4
                        Icon { name: "bolt.fill"; size: 8; color: Theme.greenPrimary; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            textFormat: Text.PlainText
                            text: "charging"
                            font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.DemiBold
                            color: Theme.greenPrimary
                        }
                    }
                }
            }
        }
        StatusKVRow { objectName: "kv_BLUETOOTH"; width: rows.width; label: "BLUETOOTH"; value: card.textOf("bluetoothSearchLabel") }
        StatusKVRow { objectName: "kv_TARGET"; width: rows.width; label: "TARGET"; value: card.textOf("connectionTargetLabel"); mono: true }
        StatusKVRow { objectName: "kv_DISCOVERED"; width: rows.width; label: "DISCOVERED"; value: card.textOf("discoveredNames"); mono: true }
        StatusKVRow { objectName: "kv_PERMISSIONS"; width: rows.width; label: "PERMISSIONS"; value: "No prompts: the system bus policy decides" }
        StatusKVRow { objectName: "kv_CAMERA"; width: rows.width; label: "CAMERA"; value: card.textOf("cameraStatus") }
        StatusKVRow { objectName: "kv_OTA"; width: rows.width; label: "OTA"; value: card.textOf("otaStatusLine") }
        StatusKVRow {
            objectName: "kv_LATEST EVENT"; width: rows.width; label: "LATEST EVENT"
            Column {
                spacing: 4
                Row {
                    spacing: 6
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: tagRow.implicitWidth + 14
                        height: tagRow.implicitHeight + 4
                        radius: 5
                        color: card.greenAt(0.08)
                        Row {
                            id: tagRow
                            anchors.centerIn: parent
                            spacing: 4
                            Rectangle { width: 5; height: 5; radius: 2.5; color: Theme.greenPrimary; anchors.verticalCenter: parent.verticalCenter }
                            Text {
                                objectName: "latestEventTag"
                                textFormat: Text.PlainText
                                text: card.textOf("latestEventTag")
                                font.family: Theme.monoFamily; font.pixelSize: 10; font.weight: Font.DemiBold
                                color: Theme.greenPrimary
                            }
                        }
                    }
                    Text {
                        objectName: "latestEventTime"
                        anchors.verticalCenter: parent.verticalCenter
                        textFormat: Text.PlainText
                        text: card.textOf("latestEventTime")
                        font.family: Theme.monoFamily; font.pixelSize: 11
                        color: Qt.rgba(Theme.inkAlt.r, Theme.inkAlt.g, Theme.inkAlt.b, 0.65)
                    }
                }
                Text {
                    objectName: "latestEventText"
                    width: rows.width - 104
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: card.textOf("latestEventText")
                    font.family: Theme.fontFamily; font.pixelSize: 13; font.weight: Font.Medium
                    color: Theme.inkAlt
                }
            }
        }
    }
}
