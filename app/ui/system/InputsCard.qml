import QtQuick
import Vorlen.Example

// The latest glasses inputs, gallery mode and the touchpad's default actions.
GlassCard {
    id: card
    property var snap: ({})
    property bool connected: false
    signal action(string name, var argument)
    readonly property var chips: snap.inputChips || []
    readonly property bool galleryModeAvailable: snap.galleryModeAvailable !== false
    readonly property bool galleryModeKnown: snap.glassesSettingsKnown !== false
    readonly property bool galleryMode: snap.galleryModeEnabled === true && galleryModeAvailable && galleryModeKnown
    objectName: "inputsCard"
    corner: 22
    topPadding: 16; leftPadding: 18; bottomPadding: 16; rightPadding: 18

    Item {
        width: parent.width
        height: Math.max(32, titles.implicitHeight, badge.height) + 10
        IconTileSm { id: tile; systemName: "circle.dotted" }
        Column {
            id: titles
            x: tile.width + 10
            spacing: 2
            Text {
                textFormat: Text.PlainText; text: "Inputs"
                font.family: Theme.fontFamily; font.pixelSize: 16; font.weight: Font.Bold; color: Theme.ink
            }
            Text {
                textFormat: Text.PlainText; text: "button \u00B7 touch \u00B7 swipe"
                font.family: Theme.fontFamily; font.pixelSize: 10; font.weight: Font.Medium; color: Theme.muted
            }
        }
        Rectangle {
            id: badge
            objectName: "inputsBadge"
            anchors.right: parent.right
            y: (32 - height) / 2
            width: badgeRow.implicitWidth + 18; height: badgeRow.implicitHeight + 8; radius: height / 2
            // Green only while connected: away, the pill is as grey as the other cards' off states.
            color: card.connected ? Theme.hex(0x34C759, 0.16) : Theme.hex(0x0E1A14, 0.04)
            border.width: 1; border.color: card.connected ? Theme.hex(0x34C759, 0.3) : Theme.hex(0x0E1A14, 0.08)
            Row {
                id: badgeRow
                anchors.centerIn: parent
                spacing: 5
                Rectangle {
                    objectName: "inputsBadgeDot"
                    width: 5; height: 5; radius: 2.5; anchors.verticalCenter: parent.verticalCenter
                    color: card.connected ? Theme.greenAccent : Theme.mutedSoft
                }
                Text {
                    objectName: "inputsBadgeText"
                    textFormat: Text.PlainText; text: card.connected ? "LIVE" : "OFF"
                    font.family: Theme.fontFamily; font.pixelSize: 10; font.weight: Font.Bold; font.letterSpacing: 0.5
                    color: card.connected ? Theme.greenDeep : Theme.muted
                }
            }
        }
    }

    Item {
        width: parent.width
        height: chipRow.height + 12
        Row {
            id: chipRow
            objectName: "inputChips"
            width: parent.width
            height: childrenRect.height
            spacing: 8
            Repeater {
                model: card.chips
                // qmllint disable unqualified
                delegate: InputChip {
                    required property var modelData
                    objectName: "inputChip_" + modelData.id
                    width: (chipRow.width - (card.chips.length - 1) * 8) / card.chips.length
                    prefix: modelData.age
                    label: modelData.label
                }
                // qmllint enable unqualified
            }
        }
    }

    Column {
        width: parent.width
        spacing: 6
        Text {
            textFormat: Text.PlainText; text: "Save in gallery mode"
            font.family: Theme.fontFamily; font.pixelSize: 14; font.weight: Font.Bold; color: Theme.ink
        }
        Text {
            objectName: "galleryModeExplanation"
            width: parent.width; wrapMode: Text.Wrap; lineHeight: 1.15
            textFormat: Text.PlainText
            text: !card.galleryModeAvailable
                  ? (card.snap.galleryModeUnavailableReason || "")
                  : !card.galleryModeKnown ? "Not known yet: connect glasses to see and set the mode."
                  : card.galleryMode ? "On: the glasses button saves photos/videos locally."
                                     : "Off: button and touch events are reported to the phone."
            font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium; color: Theme.muted
        }
        Item {
            width: parent.width; height: 2 + modeRow.height
            Row {
                id: modeRow
                y: 2
                spacing: 8
                GalleryModeChip {
                    objectName: "galleryModeSave"; title: "Save media"; active: card.galleryMode
                    enabled: card.connected && card.galleryModeAvailable
                    onTapped: card.action("setGalleryModeEnabled", true)
                }
                GalleryModeChip {
                    objectName: "galleryModeReport"; title: "Report events"
                    active: !card.galleryMode && card.galleryModeAvailable && card.galleryModeKnown
                    enabled: card.connected && card.galleryModeAvailable
                    onTapped: card.action("setGalleryModeEnabled", false)
                }
            }
        }
        Text {
            objectName: "galleryModeUnconfirmed"
            visible: card.snap.galleryModeUnconfirmed === true
            width: parent.width; wrapMode: Text.Wrap
            textFormat: Text.PlainText; text: "Sending this choice to the glasses\u2026"
            font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium; color: Theme.muted
        }
        // What the glasses answered a choice they did not take.
        Text {
            objectName: "galleryModeFailure"
            visible: text !== ""
            width: parent.width; wrapMode: Text.Wrap
            textFormat: Text.PlainText; text: card.snap.galleryModeFailure || ""
            font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium; color: Theme.red
        }
    }

    Item { width: 1; height: 12 }
    Column {
        id: touchpad
        width: parent.width
        spacing: 6
        Text {
            textFormat: Text.PlainText; text: "Touchpad default actions"
            font.family: Theme.fontFamily; font.pixelSize: 14; font.weight: Font.Bold; color: Theme.ink
        }
        Text {
            objectName: "touchSwitchesExplanation"
            width: parent.width; wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: card.snap.touchSwitchesAvailable === false
                  ? (card.snap.touchSwitchesUnavailableReason || "")
                  : "Enable the glasses\u2019 built-in action for each gesture. Touch events still reach the app. Settings reset after disconnect or reboot. Requires Vorlen Live with supported firmware."
            font.family: Theme.fontFamily; font.pixelSize: 11; color: Theme.muted
        }
        Text {
            objectName: "touchSwitchesUnknown"
            visible: card.snap.touchSwitchesAvailable !== false && card.snap.glassesSettingsKnown === false
            width: parent.width; wrapMode: Text.Wrap
            textFormat: Text.PlainText; text: "Not known yet: connect glasses to see and set the default actions."
            font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium; color: Theme.muted
        }
        // One switch per place, kept as the glasses' answers come: a switch made again would forget the click it
        // just took, and the second click of a double click would undo it.
        readonly property var touchSwitches: card.snap.touchSwitches || []
        Repeater {
            model: touchpad.touchSwitches.length
            // qmllint disable unqualified
            delegate: GestureSwitch {
                required property int index
                readonly property var entry: touchpad.touchSwitches[index] || ({})
                objectName: "gesture_" + entry.gesture
                width: card.width - card.leftPadding - card.rightPadding
                caption: entry.caption
                on: entry.on === true
                known: entry.known !== false
                enabled: card.snap.touchSwitchesEnabled === true
                onToggled: function (value) {
                    card.action("setTouchGestureDefaultBehaviorEnabled", { gesture: entry.gesture, enabled: value })
                }
            }
            // qmllint enable unqualified
        }
    }
}
