import QtQuick
import ".."

// Battery, firmware, Wi-Fi and signal of the connected glasses.
Row {
    id: row
    property var snap: ({})
    objectName: "statRow"
    spacing: 8
    height: 64
    Repeater {
        model: [
            { caption: "BATTERY", key: "batteryLabel" },
            { caption: "FIRMWARE", key: "firmwareLabel" },
            { caption: "WI-FI", key: "wifiLabel" },
            { caption: "SIGNAL", key: "rssiLabel" }
        ]
        delegate: GlassCard {
            required property var modelData
            objectName: "stat_" + modelData.key
            corner: 18
            padding: 10
            width: (row.width - 3 * row.spacing) / 4
            height: row.height
            Text { textFormat: Text.PlainText; text: modelData.caption; font.family: Theme.fontFamily; font.pixelSize: 9; font.weight: Font.Bold; color: Theme.muted }
            Text {
                objectName: "statValue"
                width: parent.width
                elide: Text.ElideNone
                wrapMode: Text.WrapAnywhere
                textFormat: Text.PlainText
                text: row.snap[modelData.key] !== undefined ? row.snap[modelData.key] : ""
                font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.DemiBold; color: Theme.ink
            }
        }
    }
}
