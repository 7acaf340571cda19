import QtQuick
import Vorlen.Example

// The Device tab's control panel: header, pickers and two or three rows of buttons. Every flag comes from the
// snapshot; each button asks the view model for one action.
GlassCard {
    id: card
    property var model
    property var snap: ({})
    property var common: ({})
    readonly property bool connected: common.glassesConnected === true
    // The glasses restart into an update and the link comes back by itself: the card stays theirs meanwhile.
    property bool restarting: false
    readonly property bool shownConnected: connected || restarting
    readonly property bool paired: snap.paired === true
    // Before the app's first state it is not known whether glasses are saved: the card offers neither a scan nor a
    // pair, and keeps their room.
    readonly property bool stateShown: snap.paired !== undefined
    readonly property bool canDisplay: snap.canDisplay === true
    readonly property bool isDisconnecting: connected && snap.isDisconnecting === true
    readonly property bool ringBeside: connected && snap.ringBeside === true
    // Saved glasses not connected in a run with a ring, and no ring paired yet: the ring's scan waits for the glasses.
    readonly property bool ringPairWaits: !shownConnected && paired && snap.ringShown !== true
                                          && snap.ringScanModel !== undefined && String(snap.ringScanModel) !== ""
    // A second tap of Pair before the screen hears of the first would pair with nothing chosen and report that
    // failure beside the glasses the first tap connects; Pair waits for the choice or the list to change.
    property bool pairAsked: false
    readonly property bool discoverySelected: snap.discoverySelected === true
    readonly property var discoveredRows: snap.discoveredRows
    onDiscoverySelectedChanged: pairAsked = false
    onDiscoveredRowsChanged: pairAsked = false
    function askPair() {
        pairAsked = true
        act("pair")
    }
    // Connect and the Cancel of its search take each other's place under the finger, and Disconnect takes Cancel's
    // as the glasses come and Connect's as they go: the second tap of a double tap was meant for the button before
    // and is dropped, whatever shows now. A tap of its own just after Cancel gave way was meant for Cancel and still
    // cancels; one on a Cancel that has just shown cancels too.
    readonly property bool looking: snap.lookingForSavedGlasses === true
    readonly property string firstRole: shownConnected ? "disconnect" : !paired ? "scan" : looking ? "cancel" : "connect"
    property string shownRole: ""
    property double cancelGaveWayAt: 0
    onFirstRoleChanged: {
        if (shownRole === "cancel")
            cancelGaveWayAt = Date.now()
        shownRole = firstRole
    }
    Component.onCompleted: shownRole = firstRole
    readonly property SecondTapGuard firstTaps: SecondTapGuard { title: card.firstRole }
    readonly property bool firstButtonSettled: firstTaps.settled
    function tapFirst(name, madeAt) {
        if (!firstTaps.take(madeAt))
            return
        act(Date.now() - cancelGaveWayAt < firstTaps.interval ? "cancelSavedGlassesSearch" : name)
    }
    // Pair gives way to Unpair as the glasses are saved, at once for glasses that need no radio, and Unpair's one tap
    // does all its work: the second tap of a double tap on either is dropped, whichever shows now. Pair's own second
    // tap waits for the choice instead (pairAsked).
    property int pairSlotTaken: 0
    readonly property SecondTapGuard pairSlotTaps: SecondTapGuard {
        title: card.paired ? "unpair " + card.pairSlotTaken : "pair"
    }
    function tapPairSlot(name, madeAt) {
        if (!pairSlotTaps.take(madeAt))
            return
        ++pairSlotTaken
        if (name === "pair")
            askPair()
        else
            act(name)
    }
    function act(name, argument) { if (card.model) card.model.act(name, argument === undefined ? null : argument) }
    objectName: "quickActionsCard"

    Item {
        width: parent.width
        height: Math.max(title.implicitHeight, tag.implicitHeight)
        Text {
            id: title
            objectName: "quickActionsTitle"
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: card.shownConnected ? "Quick actions" : "Connect glasses"
            font.family: Theme.fontFamily; font.pixelSize: 16; font.weight: Font.Bold
            color: Theme.inkAlt
        }
        Text {
            id: tag
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: "SDK"
            font.family: Theme.monoFamily; font.pixelSize: 10; font.weight: Font.DemiBold; font.letterSpacing: 1.6
            color: Qt.rgba(Theme.inkAlt.r, Theme.inkAlt.g, Theme.inkAlt.b, 0.4)
        }
    }
    Item { width: 1; height: 16 }

    ScanModelPicker { visible: !card.paired; width: parent.width; snap: card.snap; onPicked: (model) => card.act("selectScanModel", model) }
    Item { visible: !card.paired; width: 1; height: 12 }

    TargetPicker {
        id: target
        width: parent.width
        snap: card.snap
        connected: card.shownConnected
        restarting: card.restarting
        paired: card.paired
        onPicked: (row) => card.act("selectDiscoveredDevice", row)
        onForgetRing: card.act("forgetRing")
    }
    Item { width: 1; height: 12 }

    // The ring the user paired on its own: connected with its battery, or not connected. Beside the glasses its row
    // is in the ring block, in the place of the rows a ring scan lists.
    readonly property bool ringRowAlone: snap.ringShown === true && !target.ringInside && !ringBeside
    RingRow {
        objectName: "ringStatusRow"
        visible: card.ringRowAlone
        width: parent.width
        name: card.snap.ringName || ""
        detail: card.snap.ringDetail || ""
        selected: card.snap.ringConnected === true
        onForget: card.act("forgetRing")
    }
    Item { visible: card.ringRowAlone; width: 1; height: 12 }

    // The card says how the ring pairs rather than offering nothing for it. A ring pairing the glasses' Disconnect or
    // Unpair cut is said here at once, as the Console does: after an Unpair no ring row is left to say it.
    readonly property bool ringPairCutUnpaired: !connected && !paired && snap.ringPairingStopped === true
    Text {
        objectName: "ringPairHint"
        visible: card.ringPairWaits || card.ringPairCutUnpaired
        width: parent.width
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: (card.snap.ringPairingStopped === true ? "Ring pairing stopped by the " + card.snap.ringPairingStoppedBy + ". " : "")
              + (card.paired ? "A ring pairs beside these glasses once they are connected, with Scan ring and Pair ring."
                             : "A ring pairs beside glasses once they are paired and connected, with Scan ring and Pair ring.")
        font.family: Theme.fontFamily; font.pixelSize: 13
        color: Theme.muted
    }
    Item {
        visible: card.ringPairWaits || card.ringPairCutUnpaired
        width: 1; height: 12
    }

    // Glasses connected with a ring around: the ring is scanned for and paired here, beside the glasses.
    Column {
        id: ring
        objectName: "ringBesideBlock"
        visible: card.ringBeside
        width: parent.width
        spacing: 8
        readonly property var rows: card.snap.discoveredRows !== undefined ? card.snap.discoveredRows : []
        // The scan line's room below: wanted with no paired ring row, a ring listed or words to say; held once shown.
        readonly property bool lineWanted: card.snap.ringShown !== true || rows.length > 0
                                           || (card.snap.ringScanLine !== undefined && String(card.snap.ringScanLine) !== "")
        property bool lineRoomHeld: false
        readonly property bool beside: card.ringBeside
        onLineWantedChanged: if (lineWanted && beside) lineRoomHeld = true
        onBesideChanged: lineRoomHeld = beside && lineWanted
        Component.onCompleted: lineRoomHeld = beside && lineWanted
        // One row's room before a scan lists a ring, so that the ring found moves none of the buttons below; it says
        // what comes there. The paired ring's own row stands in that room once it shows: the ring that connects takes
        // its listed row's place, the buttons below stay where they were and follow it with no blank between.
        Column {
            id: ringRows
            objectName: "ringRows"
            width: parent.width
            spacing: 8
            readonly property bool roomKept: ring.rows.length === 0 && card.snap.ringShown !== true
            RingRow {
                objectName: "ringStatusRow"
                visible: card.snap.ringShown === true
                width: ring.width
                name: card.snap.ringName || ""
                detail: card.snap.ringDetail || ""
                selected: card.snap.ringConnected === true
                onForget: card.act("forgetRing")
            }
            TargetDeviceRow {
                objectName: "ringRowsRoom"
                visible: ringRows.roomKept
                enabled: false
                width: ring.width
                name: "No ring listed"
                detail: "Rings found by Scan ring show here"
            }
            Repeater {
                model: ring.rows
                // qmllint disable unqualified
                delegate: RingRow {
                    required property var modelData
                    objectName: "discoveredRow"
                    width: ring.width
                    pickable: true
                    forgetShown: modelData.pairedRing === true
                    name: modelData.name
                    detail: modelData.detail
                    selected: modelData.selected === true
                    onTapped: card.act("selectDiscoveredDevice", { index: modelData.index, key: modelData.key })
                    onForget: card.act("forgetRing")
                }
                // qmllint enable unqualified
            }
        }
        Row {
            spacing: 8
            DarkActionButton {
                objectName: "actionScanRing"
                width: buttons.half
                icon: "magnifyingglass"; title: "Scan ring"; bg: Theme.hex(0x0E2C1A)
                oneTap: true
                onTapped: {
                    card.act("selectScanModel", card.snap.ringScanModel)
                    card.act("startScan")
                }
            }
            DarkActionButton {
                objectName: "actionPairRing"
                width: buttons.half
                enabled: card.discoverySelected && !card.pairAsked
                icon: "link"; title: "Pair ring"; bg: Theme.greenPrimary
                onTapped: card.askPair()
            }
        }
        // Below Scan ring and Pair ring, so that the line coming moves neither. Two lines' room whatever it says: a
        // scan's end moves none of the buttons below it, and reads whole in the app's window. Beside the paired ring
        // with nothing to say and nothing listed, before any scan, there is no room left blank; once the line has
        // shown, its room stays while the glasses do, so that nothing moves as a ring found connects.
        Item {
            objectName: "ringScanningLineRoom"
            visible: ring.lineRoomHeld || ring.lineWanted
            width: parent.width
            height: twoLines.implicitHeight
            Text {
                id: twoLines
                visible: false
                width: parent.width
                textFormat: Text.PlainText
                text: "-\n-"
                font: scanLine.font
            }
            Text {
                id: scanLine
                objectName: "ringScanningLine"
                width: parent.width
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: card.snap.ringScanLine || " "
                font.family: Theme.fontFamily; font.pixelSize: 13
                color: Theme.muted
            }
        }
    }
    Item { visible: card.ringBeside; width: 1; height: 12 }

    Column {
        id: buttons
        objectName: "actionButtons"
        width: parent.width
        spacing: 8
        readonly property real half: (width - 8) / 2

        Row {
            objectName: "actionRow1"
            spacing: 8
            Item {
                width: buttons.half
                height: Math.max(scan.implicitHeight, connect.implicitHeight, disconnect.implicitHeight)
                DarkActionButton {
                    id: scan
                    objectName: "actionScan"
                    anchors.fill: parent
                    visible: card.stateShown && !card.shownConnected && !card.paired
                    icon: "magnifyingglass"; title: "Scan"; bg: Theme.hex(0x0E2C1A)
                    oneTap: true
                    onTapped: card.act("startScan")
                }
                DarkActionButton {
                    id: connect
                    objectName: "actionConnect"
                    anchors.fill: parent
                    visible: !card.shownConnected && card.paired
                    // While the saved glasses are looked for, the same place ends the search. Glasses being paired
                    // are on their way already: a Connect would start them over.
                    readonly property bool looking: card.looking
                    enabled: looking || card.snap.pairingGlasses !== true
                    icon: looking ? "xmark" : "link"; title: looking ? "Cancel" : "Connect"; bg: Theme.greenPrimary
                    takesTaps: card.firstButtonSettled
                    onTapped: (madeAt) => card.tapFirst(looking ? "cancelSavedGlassesSearch" : "connect", madeAt)
                }
                // Not a dark action button: it keeps its full colour while a disconnect runs.
                Rectangle {
                    id: disconnect
                    objectName: "actionDisconnect"
                    // While the glasses restart into an update it still disconnects: that ends the kit's wait for them.
                    readonly property string title: card.isDisconnecting ? "Disconnecting" : "Disconnect"
                    anchors.fill: parent
                    visible: card.shownConnected
                    enabled: !card.isDisconnecting
                    implicitHeight: disconnectContent.implicitHeight + 28
                    radius: 18
                    clip: true
                    gradient: Gradient {
                        GradientStop { position: 0; color: Theme.hex(0xDE3A30) }
                        GradientStop { position: 1; color: Theme.hex(0xC43B30) }
                    }
                    Row {
                        id: disconnectContent
                        anchors.centerIn: parent
                        spacing: 8
                        Icon { name: "wifi.slash"; size: 14; weight: Font.Bold; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            objectName: "buttonTitle"
                            anchors.verticalCenter: parent.verticalCenter
                            textFormat: Text.PlainText
                            text: disconnect.title
                            font.family: Theme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold
                            color: "white"
                        }
                    }
                    readonly property bool takesTaps: card.firstButtonSettled
                    TapHandler { onTapped: (point) => card.tapFirst("disconnect", point.timestamp) }
                }
            }
            Item {
                width: buttons.half
                height: Math.max(pair.implicitHeight, unpair.implicitHeight)
                DarkActionButton {
                    id: pair
                    objectName: "actionPair"
                    anchors.fill: parent
                    visible: card.stateShown && !card.paired
                    enabled: card.discoverySelected && !card.pairAsked
                    icon: "link"; title: "Pair"; bg: Theme.greenPrimary
                    takesTaps: card.pairSlotTaps.settled
                    onTapped: (madeAt) => card.tapPairSlot("pair", madeAt)
                }
                LightActionButton {
                    id: unpair
                    objectName: "actionUnpair"
                    anchors.fill: parent
                    visible: card.paired
                    enabled: card.snap.pairingGlasses !== true
                    icon: "trash"; title: "Unpair"
                    takesTaps: card.pairSlotTaps.settled
                    onTapped: (madeAt) => card.tapPairSlot("unpair", madeAt)
                }
            }
        }

        Row {
            objectName: "actionRow2"
            visible: card.canDisplay
            spacing: 8
            LightActionButton {
                objectName: "actionDisplayHello"
                width: buttons.half
                icon: "display"; title: "Display Hello"
                oneTap: true
                onTapped: card.act("displayHello")
            }
            LightActionButton {
                objectName: "actionClearDisplay"
                width: buttons.half
                icon: "display.slash"; title: "Clear Display"
                oneTap: true
                onTapped: card.act("clearDisplay")
            }
        }

        Row {
            objectName: "actionRow3"
            spacing: 8
            LightActionButton {
                objectName: "actionCheckOta"
                width: buttons.half
                enabled: card.snap.canCheckOta === true
                icon: "arrow.triangle.2.circlepath"
                // Off, the title says what the check waits for: Wi-Fi, which glasses away cannot join until back.
                title: card.snap.needsWifi !== true ? "Check OTA"
                       : card.connected ? "Connect Wi-Fi" : "Wi-Fi when back"
                oneTap: true
                onTapped: card.act("checkForOtaUpdate")
            }
            LightActionButton {
                objectName: "actionStartOta"
                width: buttons.half
                enabled: card.snap.canStartOta === true
                icon: "arrow.down.to.line"
                title: card.snap.otaStartPending === true ? "Starting OTA..." : "Start OTA"
                onTapped: card.act("startOtaUpdate")
            }
        }
    }
}
