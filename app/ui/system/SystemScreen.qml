import QtQuick
import Vorlen.Example

// The System tab: header, the offline notice, then six cards in a fixed order. The join sheet's network, its typed
// password and the Wi-Fi card's expansion are this screen's own and start afresh on every visit.
TabScreen {
    id: screen
    objectName: "systemScreen"
    readonly property var snap: model ? model.systemState : ({})
    readonly property var common: model ? model.sharedState : ({})
    readonly property bool connected: common.glassesConnected === true
    property string pendingWifiNetwork: ""
    property bool pendingRequiresPassword: true
    property bool sheetShown: false
    property bool wifiExpanded: false

    function act(name, argument) { if (screen.model) screen.model.act(name, argument === undefined ? null : argument) }
    // Glasses without Wi-Fi are never scanned unasked; a tap on Scan still asks them. The view model checks again
    // before it scans: the glasses shown here may have gone since (an Unpair just tapped, say).
    readonly property bool scansWifi: connected && snap.wifiAvailable === true
    function scanWifiIfConnected() { if (screen.scansWifi) act("scanWifiIfConnected") }
    function handleWifiNetworkTap(ssid, requiresPassword) {
        if (!requiresPassword) {
            act("sendWifiCredentials", { ssid: ssid, password: "", requiresPassword: false })
            return
        }
        joinSheet.password = ""
        pendingWifiNetwork = ssid
        pendingRequiresPassword = true
        sheetShown = true
    }
    // However the sheet goes, the typed password goes with it.
    function dismissSheet() {
        sheetShown = false
        pendingWifiNetwork = ""
        joinSheet.password = ""
    }

    // The model may arrive while the screen is still being built; until it is shown, only appearing scans.
    property bool appeared: false
    Component.onCompleted: { appeared = true; scanWifiIfConnected() }
    onScansWifiChanged: if (appeared && scansWifi) scanWifiIfConnected()

    PageHeader { title: "System"; anchors.horizontalCenter: parent.horizontalCenter }
    PaddedSlot {
        objectName: "noticeSlot"; visible: !screen.connected; gap: 0; height: gap + item.height + 8
        OfflineNotice { id: offline; message: screen.common.offlineNotice || offline.defaultMessage }
    }
    PaddedSlot {
        objectName: "wifiSlot"; gap: 8
        WifiCard {
            snap: screen.snap; connected: screen.connected; expanded: screen.wifiExpanded
            onScanTapped: screen.act("requestWifiScan")
            onForgetTapped: screen.act("forgetCurrentWifiNetwork")
            onNetworkTapped: function (ssid, requiresPassword) { screen.handleWifiNetworkTap(ssid, requiresPassword) }
            // No sheet for a password that cannot be used: the join is asked as it is, and refused in words.
            onUnjoinableNetworkTapped: function (ssid) {
                screen.act("sendWifiCredentials", { ssid: ssid, password: "", requiresPassword: false })
            }
            onShowMoreTapped: screen.wifiExpanded = !screen.wifiExpanded
        }
    }
    PaddedSlot {
        objectName: "hotspotSlot"; gap: 12
        // This card has no Retry: its join help sends the user back to Open.
        HotspotCard {
            snap: screen.snap; connected: screen.connected
            onAction: function (name) { screen.act(name, name === "openWifiSettings" ? "Open" : undefined) }
        }
    }
    PaddedSlot {
        objectName: "wifiAdbSlot"; gap: 8
        WifiAdbCard {
            snap: screen.snap; connected: screen.connected
            onSetEnabled: function (enabled) { screen.act("setWifiAdbState", enabled) }
        }
    }
    PaddedSlot {
        objectName: "microphoneSlot"; gap: 8
        MicrophoneCard {
            snap: screen.snap; connected: screen.connected
            onAction: function (name, argument) { screen.act(name, argument) }
        }
    }
    PaddedSlot {
        objectName: "inputsSlot"; gap: 12
        InputsCard {
            snap: screen.snap; connected: screen.connected
            onAction: function (name, argument) { screen.act(name, argument) }
        }
    }
    PaddedSlot {
        objectName: "ledSlot"; gap: 12
        LedCard {
            snap: screen.snap; connected: screen.connected
            onAction: function (name, argument) { screen.act(name, argument) }
        }
    }

    // The join sheet stays put over the scrolling page and, as a sheet does, over the tab bar too.
    readonly property Item sheetLayer: screen.Window.window ? screen.Window.window.contentItem : screen
    Rectangle {
        id: backdrop
        objectName: "joinSheetBackdrop"
        parent: screen.sheetLayer
        anchors.fill: parent
        z: 10
        visible: screen.sheetShown
        color: Qt.rgba(0, 0, 0, 0.25)
        MouseArea { anchors.fill: parent; onClicked: screen.dismissSheet() }
    }
    WifiJoinSheet {
        id: joinSheet
        parent: screen.sheetLayer
        z: 11
        visible: screen.sheetShown
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        ssid: screen.pendingWifiNetwork
        requiresPassword: screen.pendingRequiresPassword
        onCancelled: screen.dismissSheet()
        onConnectTapped: function (password) {
            screen.act("sendWifiCredentials",
                       { ssid: screen.pendingWifiNetwork, password: password, requiresPassword: screen.pendingRequiresPassword })
            screen.dismissSheet()
        }
    }
}
