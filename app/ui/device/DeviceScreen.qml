import QtQuick
import Vorlen.Example

// The Device tab: header, then the cards in their fixed order; rows 2 to 5 only while glasses are connected.
TabScreen {
    id: screen
    objectName: "deviceScreen"
    readonly property var snap: model ? model.deviceState : ({})
    readonly property var common: model ? model.sharedState : ({})
    readonly property bool connected: common.glassesConnected === true
    // Glasses away for their restart into an update keep their rows, where they come back: nothing moves meanwhile.
    readonly property bool restarting: !connected && snap.otaRestartHeld === true
    readonly property bool held: connected || restarting
    // An update cut by a disconnection stays told while the glasses are away.
    // Past the bound of that restart, the card says the glasses did not come back; left by a Disconnect, or connected
    // again by the user, it says where the update stood.
    readonly property bool showOtaCard: snap.otaInterrupted === true || restarting || snap.otaReturnMissed === true
                                        || snap.otaRestartLeft === true
                                        || connected && (snap.otaStatusPresent === true || snap.otaUpdateAvailable === true
                                                         || snap.otaNoUpdateVisible === true || snap.otaCheckFailed === true
                                                         || snap.otaChecking === true || snap.otaHoldsRoom === true)

    PageHeader { title: "Device"; anchors.horizontalCenter: parent.horizontalCenter }
    // Above everything that comes and goes, so that it stands still until put away.
    PaddedSlot {
        objectName: "storeNoticeSlot"
        visible: (screen.snap.startStoreProblemText || "") !== ""
        gap: 8
        OfflineNotice {
            objectName: "storeNotice"
            message: screen.snap.startStoreProblemText || ""
            dismissible: true
            onDismissed: if (screen.model) screen.model.act("dismissStartStoreProblems", null)
        }
    }
    PaddedSlot { objectName: "heroSlot"; visible: screen.held; gap: 8; HeroCard { snap: screen.snap } }
    PaddedSlot {
        objectName: "statSlot"
        visible: screen.held
        gap: 12
        StatRow { snap: screen.snap; connected: screen.common.glassesConnected }
    }
    PaddedSlot {
        objectName: "otaSlot"
        visible: screen.showOtaCard
        gap: 10
        OtaCard { snap: screen.snap; onStartTapped: if (screen.model) screen.model.act("startOtaUpdate", null) }
    }
    PaddedSlot {
        objectName: "wifiNoticeSlot"
        // Not while the firmware card holds the room: it says the need there (its words, or its start button's), and
        // a second firmware message would move the Quick actions.
        visible: screen.connected && screen.common.glassesWifiConnected !== true && screen.snap.otaHoldsRoom !== true
        gap: 8
        OfflineNotice { objectName: "wifiNotice"; message: screen.snap.wifiNoticeText || "" }
    }
    PaddedSlot {
        objectName: "bluetoothNoticeSlot"
        visible: (screen.snap.bluetoothUnavailableText || "") !== ""
        gap: 8
        OfflineNotice { objectName: "bluetoothNotice"; message: screen.snap.bluetoothUnavailableText || "" }
    }
    PaddedSlot {
        objectName: "quickActionsSlot"
        gap: screen.held ? 16 : 8
        QuickActionsCard { model: screen.model; snap: screen.snap; common: screen.common; restarting: screen.restarting }
    }
    PaddedSlot { objectName: "liveStatusSlot"; gap: 16; LiveStatusCard { snap: screen.snap; common: screen.common } }
}
