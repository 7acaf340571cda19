import QtQuick
import Vorlen.Example

// The connected glasses: connection state, model and name beside their picture, then the battery read-out.
GlassCard {
    id: card
    property var snap: ({})
    function textOf(key) { return card.snap[key] !== undefined ? String(card.snap[key]) : "" }
    readonly property int barsLit: card.snap.batteryBarsLit !== undefined ? card.snap.batteryBarsLit : 0
    objectName: "heroCard"

    Item {
        width: parent.width
        height: Math.max(labels.implicitHeight, picture.height)
        Column {
            id: labels
            width: parent.width - picture.width - 8
            spacing: 4
            Text {
                objectName: "heroConnectionLabel"
                width: parent.width; wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: card.textOf("connectionLabel")
                font.family: Theme.fontFamily; font.pixelSize: 10; font.weight: Font.DemiBold; font.letterSpacing: 1.2
                color: Theme.greenAccent
            }
            Text {
                objectName: "heroModelLabel"
                width: parent.width; wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: card.textOf("modelLabel")
                font.family: Theme.fontFamily; font.pixelSize: 28; font.weight: Font.ExtraBold; font.letterSpacing: -0.7
                color: Theme.ink
            }
            Text {
                objectName: "heroDeviceLabel"
                width: parent.width; wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: card.textOf("deviceLabel")
                font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium
                color: Theme.muted
            }
        }
        GlassesPicture {
            id: picture
            objectName: "heroPicture"
            anchors.right: parent.right
            width: 145; height: 52
            assetName: card.snap.glassesAsset !== undefined ? card.snap.glassesAsset : "vorlen_live"
        }
    }

    Item { width: 1; height: 14 }
    Rectangle { objectName: "heroDivider"; width: parent.width; height: 1; color: Theme.hairline }
    Item { width: 1; height: 12 }

    Item {
        width: parent.width
        height: Math.max(battery.implicitHeight, gauge.height + 6)
        Column {
            id: battery
            anchors.bottom: parent.bottom
            spacing: 4
            Text {
                textFormat: Text.PlainText
                text: "BATTERY"
                font.family: Theme.fontFamily; font.pixelSize: 10; font.weight: Font.DemiBold; font.letterSpacing: 1.2
                color: Theme.muted
            }
            Row {
                spacing: 6
                Text {
                    id: number
                    objectName: "batteryNumber"
                    textFormat: Text.PlainText
                    text: card.textOf("batteryNumber")
                    font.family: Theme.fontFamily; font.pixelSize: 56; font.weight: Font.ExtraBold
                    font.letterSpacing: -2.2
                    color: Theme.ink
                }
                Text {
                    objectName: "batteryPercent"
                    // On the number's last baseline.
                    y: number.baselineOffset - baselineOffset
                    textFormat: Text.PlainText
                    text: "%"
                    font.family: Theme.fontFamily; font.pixelSize: 22; font.weight: Font.DemiBold
                    color: Theme.muted
                }
            }
            Row {
                spacing: 6
                // The bolt only while charging: beside "Not charging" it would contradict the text.
                Icon {
                    objectName: "chargingBolt"
                    visible: card.snap.batteryCharging === true
                    name: "bolt.fill"; size: 11; color: Theme.greenAccent
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "chargingLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    // Before the glasses report their battery nothing is known of its charging either.
                    text: card.snap.batteryNotSent === true ? "These glasses report no battery"
                          : card.snap.batteryReported !== true ? "Waiting for battery report"
                          : card.snap.batteryCharging === true ? "Charging" : "Not charging"
                    font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.DemiBold
                    color: card.snap.batteryReported === true ? Theme.greenAccent : Theme.muted
                }
            }
        }
        Row {
            id: gauge
            objectName: "batteryGauge"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
            spacing: 4
            height: 62
            Repeater {
                model: 7
                // qmllint disable unqualified
                delegate: Rectangle {
                    required property int index
                    readonly property bool lit: index < card.barsLit
                    objectName: "gaugeBar" + index
                    anchors.bottom: parent.bottom
                    width: 6
                    height: 14 + 8 * index
                    radius: 3
                    color: lit ? Theme.greenAccent : Qt.rgba(0, 0, 0, 0.06)
                }
                // qmllint enable unqualified
            }
        }
    }
}
