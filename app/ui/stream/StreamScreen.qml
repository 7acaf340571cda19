import QtQuick
import Vorlen.Example

// The Stream tab: header, at most one notice, then the preview, SDK call, resolved configuration and protocol cards.
TabScreen {
    id: screen
    objectName: "streamScreen"
    readonly property var snap: model ? model.streamState : ({})
    readonly property var common: model ? model.sharedState : ({})
    readonly property bool connected: common.glassesConnected === true

    function act(name, argument) {
        if (screen.model)
            screen.model.act(name, argument)
    }
    // Brings the address row into view and focuses its field, then scrolls once more as the keyboard comes up.
    function focusStreamUrlField() {
        var row = protocolSlot
        screen.contentY = Math.max(0, Math.min(row.y + row.height - screen.height,
                                               screen.contentHeight - screen.height))
        focusTimer.restart()
    }
    Timer {
        id: focusTimer
        interval: 150
        onTriggered: {
            protocolCard.focusAddress()
            var row = protocolSlot
            screen.contentY = Math.max(0, Math.min(row.y + row.height - screen.height,
                                                   screen.contentHeight - screen.height))
        }
    }

    PageHeader { title: "Stream"; anchors.horizontalCenter: parent.horizontalCenter }
    PaddedSlot {
        objectName: "offlineNoticeSlot"
        visible: !screen.connected
        Item {
            height: offline.height + 8
            OfflineNotice { id: offline; width: parent.width; message: screen.common.cameraOfflineNotice || offline.defaultMessage }
        }
    }
    PaddedSlot {
        objectName: "wifiNoticeSlot"
        visible: screen.connected && (screen.snap.wifiRequired === true || screen.snap.wifiChecking === true)
        Item {
            height: wifiNotice.height + 8
            // Until the glasses tell their Wi-Fi after connecting, asking to connect it would be a guess.
            OfflineNotice {
                id: wifiNotice
                objectName: "wifiNotice"
                width: parent.width
                message: screen.snap.wifiChecking === true
                         ? "Checking glasses Wi-Fi..."
                         : "Connect the glasses to Wi-Fi from the System tab before streaming. Streams are published over the glasses network connection."
            }
        }
    }
    PaddedSlot {
        objectName: "previewSlot"
        gap: 8
        StreamPreviewCard {
            snap: screen.snap
            onStreamTapped: {
                if (screen.snap.focusStreamUrlOnTap === true)
                    screen.focusStreamUrlField()
                screen.act("toggleStream", null)
            }
        }
    }
    PaddedSlot {
        objectName: "sdkSlot"
        gap: 12
        StreamSdkCard { model: screen.model; snap: screen.snap; onCopyTapped: screen.act("copyText", screen.snap.sdkCall) }
    }
    PaddedSlot { objectName: "configSlot"; gap: 12; StreamConfigCard { snap: screen.snap } }
    PaddedSlot {
        id: protocolSlot
        objectName: "protocolSlot"
        gap: 12
        StreamProtocolCard {
            id: protocolCard
            snap: screen.snap
            onActed: function (name, argument) { screen.act(name, argument) }
        }
    }
}
