import QtQuick
import Vorlen.Example

// The RGB LED's pattern and colour: the pattern tabs and the pill show what the glasses confirmed they run, the colour
// chips the colour chosen for the next pattern.
GlassCard {
    id: card
    property var snap: ({})
    property bool connected: false
    signal action(string name, var argument)
    // Only the camera glasses have the LED; beside other glasses the card says so instead of asking them.
    readonly property bool available: snap.ledAvailable !== false
    readonly property bool usable: connected && available
    readonly property string mode: snap.ledMode || "Off"
    readonly property string ledColorName: snap.ledColor || "green"
    readonly property string litColorName: snap.ledLitColor || ledColorName
    readonly property var tabs: [
        { image: "circle.slash", word: "Off" }, { image: "circle.fill", word: "Solid" },
        { image: "circle.dotted", word: "Pulse" }, { image: "circle.dashed", word: "Blink" }
    ]
    objectName: "ledCard"
    corner: 24
    padding: 18

    Item {
        width: parent.width
        height: Math.max(titles.implicitHeight, pill.height) + 14
        Column {
            id: titles
            spacing: 2
            Text {
                textFormat: Text.PlainText; text: "RGB LED"
                font.family: Theme.fontFamily; font.pixelSize: 18; font.weight: Font.Bold; font.letterSpacing: -0.18
                color: Theme.ink
            }
            Text {
                textFormat: Text.PlainText; text: "color & pattern"
                font.family: Theme.fontFamily; font.pixelSize: 11; color: Theme.muted
            }
        }
        Rectangle {
            id: pill
            objectName: "ledPill"
            anchors.right: parent.right
            anchors.verticalCenter: titles.verticalCenter
            width: pillRow.implicitWidth + 22; height: pillRow.implicitHeight + 12; radius: height / 2
            color: Theme.hex(0x0E1A14, 0.06)
            Row {
                id: pillRow
                anchors.centerIn: parent
                spacing: 6
                Rectangle {
                    objectName: "ledPillDot"
                    visible: card.mode !== "Off"
                    width: 8; height: 8; radius: 4; anchors.verticalCenter: parent.verticalCenter
                    color: card.litColorName === "red" ? Theme.red : card.litColorName === "blue" ? Theme.ble
                         : card.litColorName === "orange" ? Theme.amber : card.litColorName === "white" ? "white" : Theme.greenAccent
                }
                Text {
                    objectName: "ledPillText"
                    textFormat: Text.PlainText; text: card.mode === "Off" ? "off" : "on"
                    font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.DemiBold; color: Theme.ink
                }
            }
        }
    }

    Item {
        width: parent.width
        height: tabBox.height + 12
        Rectangle {
            id: tabBox
            width: parent.width; height: tabRow.height + 8; radius: 14
            color: Theme.hex(0x0E1A14, 0.05)
            Row {
                id: tabRow
                x: 4; y: 4
                width: parent.width - 8
                height: childrenRect.height
                spacing: 4
                Repeater {
                    model: card.tabs
                    // qmllint disable unqualified
                    delegate: LedTab {
                        required property var modelData
                        objectName: "ledTab" + modelData.word
                        width: (tabRow.width - 12) / 4
                        systemImage: modelData.image
                        label: modelData.word
                        active: card.mode === modelData.word
                        enabled: card.usable
                        onTapped: card.action("selectLedMode", modelData.word)
                    }
                    // qmllint enable unqualified
                }
            }
        }
    }

    Item {
        width: parent.width
        height: chipRow.height + 14
        Row {
            id: chipRow
            width: parent.width
            height: childrenRect.height
            spacing: 6
            Repeater {
                model: card.snap.ledChips || []
                // qmllint disable unqualified
                delegate: LedColorChip {
                    required property var modelData
                    objectName: "ledChip_" + modelData.name
                    width: (chipRow.width - 24) / 5
                    colorName: modelData.name
                    label: modelData.label
                    active: card.ledColorName === modelData.name
                    enabled: card.usable
                    onTapped: card.action("selectLedColor", modelData.name)
                }
                // qmllint enable unqualified
            }
        }
    }

    // What the glasses answered a pattern or colour they did not light.
    Item {
        visible: ledFailure.text !== ""
        width: parent.width
        height: ledFailure.implicitHeight + 10
        Text {
            id: ledFailure
            objectName: "ledFailure"
            width: parent.width; wrapMode: Text.Wrap
            textFormat: Text.PlainText; text: card.snap.ledFailure || ""
            font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium; color: Theme.red
        }
    }
    Text {
        objectName: "ledExplanation"
        width: parent.width; wrapMode: Text.Wrap; lineHeight: 1.15
        textFormat: Text.PlainText
        text: !card.available
              ? (card.snap.ledUnavailableReason || "")
              : "Vorlen Live RGB controls demonstrate LED color and timing patterns."
        font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium; color: Theme.muted
    }
}
