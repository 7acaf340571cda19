import QtQuick

// The terminal-styled event log card: window dots, title, REC badge and one row per entry.
Item {
    id: card
    property var entries: []
    // The tag the entries are narrowed to, named when there are none.
    property string filter: "ALL"
    readonly property var tagColors: ({ "BLE": "#84B5E8", "STORE": "#E8C66B", "TX": "#E89C7D" })
    function tagColor(tag) { return tagColors[tag] !== undefined ? tagColors[tag] : "#7DD89E" }

    objectName: "consoleCard"
    implicitHeight: column.implicitHeight + 36

    Shadow { target: surface; radius: 40; color: Theme.hex(0x0F2A1D, 0.18) }
    Rectangle {
        id: surface
        anchors.fill: parent
        radius: 24
        color: Theme.consoleBg
        border.color: Theme.white(0.06)
        border.width: 1
    }

    Column {
        id: column
        x: 18
        y: 18
        width: card.width - 36
        spacing: 12

        Item {
            width: parent.width
            height: header.height + 6
            Item {
                id: header
                width: parent.width
                height: Math.max(titleRow.height, badge.height)
                Row {
                    id: titleRow
                    spacing: 8
                    anchors.verticalCenter: parent.verticalCenter
                    Row {
                        spacing: 4
                        anchors.verticalCenter: parent.verticalCenter
                        Repeater {
                            model: ["#FF5F57", "#FEBC2E", "#27C93F"]
                            Rectangle { required property string modelData; width: 8; height: 8; radius: 4; color: modelData }
                        }
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: "vorlen-sdk \u00B7 live"
                        font.family: Theme.fontFamily
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: Theme.white(0.5)
                    }
                }
                Rectangle {
                    id: badge
                    objectName: "recBadge"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: badgeRow.implicitWidth + 18
                    height: badgeRow.implicitHeight + 8
                    radius: height / 2
                    color: Qt.rgba(Theme.greenSoft.r, Theme.greenSoft.g, Theme.greenSoft.b, 0.14)
                    border.color: Qt.rgba(Theme.greenSoft.r, Theme.greenSoft.g, Theme.greenSoft.b, 0.3)
                    Row {
                        id: badgeRow
                        anchors.centerIn: parent
                        spacing: 5
                        Rectangle { width: 5; height: 5; radius: 2.5; color: Theme.greenSoft; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            textFormat: Text.PlainText
                            text: "REC"
                            font.family: Theme.fontFamily
                            font.pixelSize: 9
                            font.weight: Font.Bold
                            font.letterSpacing: 0.7
                            color: Theme.greenSoft
                        }
                    }
                }
            }
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.white(0.06) }
        }

        Text {
            objectName: "consoleEmpty"
            visible: card.entries.length === 0
            width: parent.width
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            text: card.filter === "ALL" ? "No lines yet." : "No " + card.filter + " lines yet."
            font.family: Theme.monoFamily
            font.pixelSize: 12
            color: Theme.white(0.5)
        }

        Column {
            objectName: "consoleRows"
            width: parent.width
            spacing: 10
            Repeater {
                objectName: "consoleRowRepeater"
                model: card.entries
                // qmllint disable unqualified
                delegate: Row {
                    id: row
                    required property var modelData
                    objectName: "consoleRow"
                    width: parent.width
                    spacing: 10
                    Text {
                        objectName: "rowTime"
                        width: 50
                        topPadding: 2
                        textFormat: Text.PlainText
                        text: row.modelData.time
                        font.family: Theme.monoFamily
                        font.pixelSize: 10
                        color: Theme.white(0.4)
                    }
                    Rectangle {
                        width: 50
                        height: tagText.implicitHeight + 6
                        radius: 5
                        readonly property color tint: card.tagColor(row.modelData.tag)
                        color: Qt.rgba(tint.r, tint.g, tint.b, 0.16)
                        Text {
                            id: tagText
                            objectName: "rowTag"
                            anchors.centerIn: parent
                            textFormat: Text.PlainText
                            text: row.modelData.tag
                            font.family: Theme.fontFamily
                            font.pixelSize: 9
                            font.weight: Font.Bold
                            font.letterSpacing: 0.5
                            color: parent.tint
                        }
                    }
                    Text {
                        objectName: "rowText"
                        width: row.width - 120
                        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        textFormat: Text.PlainText
                        text: row.modelData.text
                        font.family: Theme.monoFamily
                        font.pixelSize: 12
                        color: Theme.consoleText
                    }
                }
                // qmllint enable unqualified
            }
        }
    }
}
