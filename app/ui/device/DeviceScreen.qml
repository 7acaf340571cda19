import QtQuick
import ".."

// The Device tab: header, then the cards in their fixed order; some only while glasses are connected.
TabScreen {
    id: screen
    objectName: "deviceScreen"
    readonly property var state: model ? model.state : ({})
    readonly property bool connected: state.glassesConnected === true

    PageHeader { title: "Device"; anchors.horizontalCenter: parent.horizontalCenter }
    PaddedSlot { objectName: "heroSlot"; visible: screen.connected; top: 8; HeroCard { state: screen.state } }
    PaddedSlot { objectName: "statSlot"; visible: screen.connected; top: 12; StatRow { state: screen.state } }
    PaddedSlot {
        objectName: "wifiNoticeSlot"
        visible: screen.connected && screen.state.glassesWifiConnected !== true
        top: 8
        OfflineNotice {
            objectName: "wifiNotice"
            message: "Connect the glasses to Wi-Fi from the System tab before checking or starting OTA updates. OTA downloads run over the glasses network connection."
        }
    }
    PaddedSlot {
        objectName: "quickActionsSlot"
        top: screen.connected ? 16 : 8
        QuickActionsCard { model: screen.model; state: screen.state }
    }
}
