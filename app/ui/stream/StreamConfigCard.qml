import QtQuick
import Vorlen.Example

// The configuration the glasses reported: a summary line, and its rows while expanded.
GlassCard {
    id: card
    property var snap: ({})
    property bool expanded: false

    objectName: "streamConfigCard"
    corner: 18
    topPadding: 12; leftPadding: 14; bottomPadding: 12; rightPadding: 14

    Item {
        objectName: "configHeader"
        width: parent.width
        height: headerColumn.implicitHeight
        Column {
            id: headerColumn
            width: parent.width - toggle.width - 12
            spacing: 4
            Text {
                textFormat: Text.PlainText
                text: "RESOLVED STREAM CONFIG"
                font.family: Theme.fontFamily; font.pixelSize: 10; font.weight: Font.Bold; font.letterSpacing: 1.1
                color: Theme.muted
            }
            Text {
                objectName: "configSummary"
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: card.snap.resolvedConfigSummary || ""
                font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.DemiBold
                color: Theme.ink
            }
        }
        Text {
            id: toggle
            objectName: "configToggle"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: card.expanded ? "Hide" : "Show"
            font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Bold
            color: Theme.greenAccent
        }
        TapHandler { onTapped: card.expanded = !card.expanded }
    }

    Item { visible: card.expanded; width: parent.width; height: 10 }

    Rectangle {
        objectName: "configRows"
        visible: card.expanded
        width: parent.width
        height: rowsColumn.implicitHeight + 16
        radius: 12
        color: "transparent"
        border.color: Theme.hex(0x0E1A14, 0.08)
        border.width: 1
        Column {
            id: rowsColumn
            x: 12; y: 8
            width: parent.width - 24
            spacing: 8
            // qmllint disable unqualified
            Repeater {
                model: card.snap.resolvedConfigRows || []
                Item {
                    id: row
                    required property var modelData
                    width: rowsColumn.width
                    height: Math.max(rowLabel.implicitHeight, rowValue.implicitHeight)
                    Text {
                        id: rowLabel
                        objectName: "configRowLabel"
                        textFormat: Text.PlainText
                        text: row.modelData.label
                        font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.DemiBold
                        color: Theme.muted
                    }
                    Text {
                        id: rowValue
                        objectName: "configRowValue"
                        anchors.right: parent.right
                        width: Math.min(implicitWidth, parent.width - rowLabel.width - 12)
                        horizontalAlignment: Text.AlignRight
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        text: row.modelData.value
                        font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.DemiBold
                        color: Theme.ink
                    }
                }
            }
            // qmllint enable unqualified
        }
    }
}
