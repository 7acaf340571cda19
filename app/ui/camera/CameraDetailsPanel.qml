import QtQuick
import Vorlen.Example

// The collapsible details of the last photo or video: caption and summary, and the rows while open.
Rectangle {
    id: panel
    property string caption
    property string summary
    property var rows: []
    property bool expanded: false
    signal toggled()
    implicitHeight: column.implicitHeight + 24
    radius: 14
    color: Theme.hex(0x0E1A14, 0.04)
    border.width: 1
    border.color: Theme.hex(0x0E1A14, 0.08)

    Column {
        id: column
        x: 12
        y: 12
        width: panel.width - 24
        Item {
            objectName: "detailsHeader"
            width: parent.width
            height: Math.max(texts.implicitHeight, toggle.implicitHeight)
            Column {
                id: texts
                width: parent.width - toggle.implicitWidth - 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Text {
                    objectName: "detailsCaption"
                    textFormat: Text.PlainText
                    text: panel.caption
                    font.family: Theme.fontFamily; font.pixelSize: 10; font.weight: Font.DemiBold; font.letterSpacing: 1.2
                    color: Theme.muted
                }
                Text {
                    objectName: "detailsSummary"
                    width: parent.width
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: panel.summary
                    font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.DemiBold
                    color: Theme.ink
                }
            }
            Text {
                id: toggle
                objectName: "detailsToggle"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: panel.expanded ? "Hide" : "Show"
                font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Bold
                color: Theme.greenAccent
            }
            TapHandler { onTapped: panel.toggled() }
        }
        Item {
            visible: panel.expanded
            width: parent.width
            height: 21
            Rectangle { y: 12; width: parent.width; height: 1; color: Theme.hex(0x0E1A14, 0.08) }
        }
        Column {
            objectName: "detailsRows"
            visible: panel.expanded
            width: parent.width
            spacing: 8
            Repeater {
                model: panel.rows
                // qmllint disable unqualified
                PhotoDetailsRow {
                    required property var modelData
                    width: panel.width - 24
                    label: modelData.label
                    value: modelData.value
                }
                // qmllint enable unqualified
            }
        }
    }
}
