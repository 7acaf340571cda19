import QtQuick
import Vorlen.Example

// The Camera tab: header, at most one notice, the mode selector, the photo or video card, the SDK call card and the
// upload card. Its own state is the capture mode and the two details panels; the mode follows the view model's
// photo and video actions when they change, not when the screen is first shown.
TabScreen {
    id: screen
    objectName: "cameraScreen"
    property string captureMode: "photo"
    property bool photoDetailsExpanded: false
    property bool videoDetailsExpanded: false
    readonly property var snap: model ? model.cameraState : ({})
    readonly property var common: model ? model.sharedState : ({})
    readonly property bool connected: common.glassesConnected === true
    readonly property string watchedAction: common.activeAction || ""
    readonly property bool watchedRecording: snap.videoRecording === true

    // Set once the screen is built, so the values it is first shown with switch nothing.
    property bool watching: false
    Component.onCompleted: watching = true

    onWatchedActionChanged: {
        if (!watching)
            return
        if (watchedAction === "Capture & upload" || watchedAction === "Capture scan photo")
            captureMode = "photo"
        else if (watchedAction === "Start video recording" || watchedAction === "Stop & upload video")
            captureMode = "video"
    }
    onWatchedRecordingChanged: if (watching && watchedRecording) captureMode = "video"

    PageHeader { title: "Camera"; anchors.horizontalCenter: parent.horizontalCenter }
    PaddedSlot {
        objectName: "offlineNoticeSlot"
        visible: !screen.connected
        height: visible ? item.height + 8 : 0
        // Names only what the glasses in hand can do once connected.
        OfflineNotice { id: offline; message: screen.common.cameraOfflineNotice || offline.defaultMessage }
    }
    PaddedSlot {
        objectName: "wifiNoticeSlot"
        visible: screen.connected && (screen.snap.glassesWifiOff === true || screen.snap.glassesWifiChecking === true)
        height: visible ? item.height + 8 : 0
        // Until the glasses tell their Wi-Fi after connecting, "off" would be a guess.
        OfflineNotice {
            objectName: "wifiNotice"
            message: screen.snap.glassesWifiChecking === true
                     ? "Checking glasses Wi-Fi..."
                     : "Glasses Wi-Fi is off. Photos still work over Bluetooth but take longer to transfer. Connect Wi-Fi from the System tab for faster photos and for video."
        }
    }
    PaddedSlot {
        objectName: "modeSelectorSlot"
        gap: 4
        CameraModeSelector { activeMode: screen.captureMode; onChanged: (mode) => screen.captureMode = mode }
    }
    PaddedSlot {
        objectName: "previewCardSlot"
        visible: screen.captureMode === "photo"
        height: visible ? gap + item.height : 0
        gap: 8
        PhotoPreviewCard {
            model: screen.model; snap: screen.snap
            detailsExpanded: screen.photoDetailsExpanded
            onDetailsToggled: screen.photoDetailsExpanded = !screen.photoDetailsExpanded
        }
    }
    PaddedSlot {
        objectName: "videoCardSlot"
        visible: screen.captureMode === "video"
        height: visible ? gap + item.height : 0
        gap: 8
        VideoCard {
            model: screen.model; snap: screen.snap
            detailsExpanded: screen.videoDetailsExpanded
            onDetailsToggled: screen.videoDetailsExpanded = !screen.videoDetailsExpanded
        }
    }
    PaddedSlot { objectName: "sdkCardSlot"; gap: 12; SdkCallCard { model: screen.model; snap: screen.snap; mode: screen.captureMode } }
    PaddedSlot { objectName: "uploadCardSlot"; gap: 12; UploadCard { model: screen.model; snap: screen.snap; mode: screen.captureMode } }
}
