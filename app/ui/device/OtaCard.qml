import QtQuick
import Vorlen.Example

// Where a firmware update of the connected glasses stands; while one is on offer, the button that starts it.
Rectangle {
    id: card
    property var snap: ({})
    signal startTapped()
    function textOf(key) { return card.snap[key] !== undefined ? String(card.snap[key]) : "" }
    readonly property bool offer: snap.otaOfferLook === true
    readonly property bool installing: snap.otaInstalling === true
    readonly property bool statusPresent: snap.otaStatusPresent === true
    // Before the connection's check answers, the card holds the offer's room, its start not yet live.
    readonly property bool checking: snap.otaChecking === true
    readonly property bool showSpinner: snap.otaStartPending === true || installing || checking
    readonly property bool canStart: snap.canStartOta === true
    objectName: "otaCard"

    // While the connection holds the card's room, the card gives none of it back: a shorter answer leaves the
    // Quick actions where they were, also on a screen built anew after a visit to another tab.
    readonly property bool holdRoom: snap.otaHoldsRoom === true
    readonly property real naturalHeight: column.implicitHeight + 28
    readonly property real heldHeight: (holdRoom || snap.otaRestartHeld === true) && DeviceRoom.otaWidth === width ? DeviceRoom.otaHeight : 0
    // A screen being built has no state yet: only a known disconnection gives the room back.
    readonly property bool roomKnown: snap.otaHoldsRoom !== undefined
    // The link dropped for an update (the restart into it): the room waits for the glasses, which bring the card back.
    readonly property bool roomKept: snap.otaRoomKeptAcrossDrop === true
    function keepRoom() {
        if (!roomKnown)
            return
        if (!holdRoom) {
            if (!roomKept)
                DeviceRoom.otaHeight = 0
        } else if (width > 0) {
            // A new width lays the card out anew: the room starts over from it.
            if (DeviceRoom.otaWidth !== width) {
                DeviceRoom.otaWidth = width
                DeviceRoom.otaHeight = 0
            }
            DeviceRoom.otaHeight = Math.max(DeviceRoom.otaHeight, naturalHeight)
        }
    }
    onHoldRoomChanged: keepRoom()
    onRoomKnownChanged: keepRoom()
    onRoomKeptChanged: keepRoom()
    onNaturalHeightChanged: keepRoom()
    onWidthChanged: keepRoom()
    Component.onCompleted: keepRoom()
    implicitHeight: Math.max(naturalHeight, heldHeight)
    radius: 12
    clip: true
    color: offer ? Theme.hex(0xFFFCF5) : "white"
    border.width: 1
    border.color: offer ? Qt.rgba(Theme.amber.r, Theme.amber.g, Theme.amber.b, 0.32)
                        : Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.08)

    Column {
        id: column
        x: 14; y: 14
        width: card.width - 28
        spacing: 9

        Item {
            width: parent.width
            height: Math.max(inner.implicitHeight, trailing.height)
            Row {
                id: inner
                spacing: 10
                width: parent.width - trailing.width - 8
                Rectangle {
                    objectName: "otaIconTile"
                    visible: card.offer
                    anchors.verticalCenter: parent.verticalCenter
                    width: 30; height: 30; radius: 7
                    color: Qt.rgba(Theme.amber.r, Theme.amber.g, Theme.amber.b, 0.1)
                    Icon { anchors.centerIn: parent; name: "exclamationmark.triangle"; size: 14; weight: Font.DemiBold; color: Theme.amber }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: inner.width - (card.offer ? 40 : 0)
                    spacing: 3
                    Text {
                        objectName: "otaCaption"
                        textFormat: Text.PlainText
                        text: card.offer ? "OTA UPDATE" : "OTA"
                        font.family: Theme.monoFamily; font.pixelSize: 10; font.weight: Font.DemiBold
                        color: card.offer ? Theme.hex(0x9A5A00) : Theme.muted
                    }
                    Text {
                        objectName: "otaTitle"
                        width: parent.width; wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        text: card.textOf("otaCardTitle")
                        font.family: Theme.fontFamily; font.pixelSize: card.offer || card.checking ? 16 : 15; font.weight: Font.Bold
                        color: Theme.ink
                    }
                }
            }
            Item {
                id: trailing
                anchors.right: parent.right
                width: card.showSpinner ? spinner.width : percent.visible ? percent.implicitWidth : 0
                height: card.showSpinner ? spinner.height : percent.visible ? percent.implicitHeight : 0
                ProgressSpinner { id: spinner; objectName: "otaSpinner"; visible: card.showSpinner; tint: Theme.greenPrimary }
                Text {
                    id: percent
                    objectName: "otaPercent"
                    visible: !card.showSpinner && card.statusPresent
                    textFormat: Text.PlainText
                    text: card.textOf("otaPercentText")
                    font.family: Theme.fontFamily; font.pixelSize: 15; font.weight: Font.Bold
                    color: Theme.greenInk
                }
            }
        }

        Item {
            id: bar
            objectName: "otaBar"
            visible: card.statusPresent && !card.installing
            width: parent.width
            height: 4
            Rectangle { anchors.fill: parent; radius: 2; color: Qt.rgba(Theme.greenInk.r, Theme.greenInk.g, Theme.greenInk.b, 0.08) }
            Rectangle {
                objectName: "otaBarFill"
                height: 4; radius: 2
                width: bar.width * (card.snap.otaBarFraction !== undefined ? card.snap.otaBarFraction : 0)
                color: Theme.greenPrimary
            }
        }

        Text {
            objectName: "otaDetail"
            width: parent.width; wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: card.textOf("otaCardDetail")
            font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium
            color: card.snap.otaFailed === true ? Theme.red : Theme.muted
        }

        Rectangle {
            id: start
            objectName: "otaStartButton"
            visible: card.offer || card.checking
            enabled: card.canStart
            width: parent.width
            height: Math.max(42, startRow.implicitHeight)
            radius: 8
            clip: true
            color: card.canStart ? Theme.greenInk : Qt.rgba(Theme.muted.r, Theme.muted.g, Theme.muted.b, 0.55)
            Row {
                id: startRow
                anchors.centerIn: parent
                spacing: 8
                Icon { name: "arrow.down.to.line"; size: 15; weight: Font.Bold; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    objectName: "otaStartLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: card.textOf("otaStartLabel")
                    font.family: Theme.fontFamily; font.pixelSize: 13; font.weight: Font.Bold
                    color: "white"
                }
            }
            TapHandler { onTapped: card.startTapped() }
        }
    }
}
