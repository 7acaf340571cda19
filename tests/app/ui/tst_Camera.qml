import QtQuick
import QtTest
import Vorlen.Example

Item {
    width: 390
    height: 4000

    FakeModel { id: fake }
    Loader { id: loader; anchors.fill: parent; sourceComponent: screenComponent }
    Component { id: screenComponent; CameraScreen { model: fake } }

    TestCase {
        name: "Camera"
        when: windowShown
        property var screen: loader.item

        function init() {
            fake.reset()
            loader.active = false
            loader.active = true
            fake.layOut(screen)
        }
        function item(name) { return findChild(screen, name) }
        function shown(name) {
            var found = item(name)
            if (found === null)
                return false
            for (var it = found; it && it !== screen; it = it.parent)
                if (!it.visible)
                    return false
            return true
        }
        function visibleOrder() {
            var column = findChild(screen, "screenColumn")
            var names = []
            for (var i = 0; i < column.children.length; ++i) {
                var c = column.children[i]
                if (c.visible && c.objectName !== "")
                    names.push(c.objectName)
            }
            return names
        }
        function tap(name) {
            var target = item(name)
            verify(target !== null, name)
            mouseClick(target)
        }
        function callNames() { return fake.calls.map(function (c) { return c.name }) }

        function test_orderAndNotices_data() {
            return [
                { tag: "no glasses, Wi-Fi off left over", state: { glassesWifiOff: true },
                  order: ["pageHeader", "offlineNoticeSlot", "modeSelectorSlot", "previewCardSlot", "sdkCardSlot",
                          "uploadCardSlot"] },
                { tag: "connected, Wi-Fi off", state: { glassesConnected: true, glassesWifiOff: true },
                  order: ["pageHeader", "wifiNoticeSlot", "modeSelectorSlot", "previewCardSlot", "sdkCardSlot",
                          "uploadCardSlot"] },
                { tag: "connected, nothing missing", state: { glassesConnected: true },
                  order: ["pageHeader", "modeSelectorSlot", "previewCardSlot", "sdkCardSlot", "uploadCardSlot"] }
            ]
        }
        function test_orderAndNotices(data) {
            fake.reset(data.state)
            fake.layOut(screen)
            compare(visibleOrder(), data.order)
            var gaps = { modeSelectorSlot: 4, previewCardSlot: 8, sdkCardSlot: 12, uploadCardSlot: 12 }
            for (var name in gaps)
                compare(item(name).gap, gaps[name], name)
        }

        // Before the glasses tell their Wi-Fi after connecting, the notice says it is being checked, not that it is off.
        function test_wifiNoticeWords_data() {
            return [
                { tag: "reported off", state: { glassesConnected: true, glassesWifiOff: true },
                  text: "Glasses Wi-Fi is off. Photos still work over Bluetooth but take longer to transfer. Connect Wi-Fi from the System tab for faster photos and for video." },
                { tag: "not yet reported", state: { glassesConnected: true, glassesWifiChecking: true },
                  text: "Checking glasses Wi-Fi..." }
            ]
        }
        function test_wifiNoticeWords(data) {
            fake.reset(data.state)
            fake.layOut(screen)
            verify(shown("wifiNoticeSlot"))
            compare(findChild(item("wifiNotice"), "offlineNoticeText").text, data.text)
        }

        function test_modeFollowsTheViewModelsActions() {
            compare(screen.captureMode, "photo")
            fake.sharedState.activeAction = "Start video recording"
            compare(screen.captureMode, "video")
            verify(shown("videoCard") && !shown("previewCard"))
            fake.sharedState.activeAction = ""
            compare(screen.captureMode, "video")
            fake.sharedState.activeAction = "Test webhook"
            compare(screen.captureMode, "video")
            fake.sharedState.activeAction = "Capture & upload"
            compare(screen.captureMode, "photo")
            fake.cameraState.videoRecording = true
            compare(screen.captureMode, "video")
            fake.cameraState.videoRecording = false
            compare(screen.captureMode, "video")
            fake.sharedState.activeAction = "Capture scan photo"
            compare(screen.captureMode, "photo")
        }

        function test_modeStaysWhenShownDuringARecording() {
            fake.reset({ videoRecording: true, activeAction: "Start video recording" })
            loader.active = false
            loader.active = true
            compare(screen.captureMode, "photo")
            tap("modeButton_Video")
            compare(screen.captureMode, "video")
            tap("modeButton_Video")
            compare(screen.captureMode, "video")
            compare(fake.calls.length, 0)
        }

        function test_previewLayers_data() {
            return [
                { tag: "nothing yet", state: {}, image: false, saved: false, empty: true },
                { tag: "server preview", state: { photoPreviewUrl: "http://127.0.0.1:1/p.jpg" },
                  image: true, saved: false, empty: false, source: "http://127.0.0.1:1/p.jpg" },
                { tag: "image wins", state: { photoPreviewUrl: "http://127.0.0.1:1/p.jpg",
                                              photoPreviewImage: "image://camera-photo/7" },
                  image: true, saved: false, empty: false, source: "image://camera-photo/7" },
                { tag: "saved on glasses", state: { waitingForGlassesPreview: true },
                  image: false, saved: true, empty: false }
            ]
        }
        function test_previewLayers(data) {
            fake.reset(data.state)
            compare(shown("photoImage"), data.image)
            compare(shown("savedOnGlassesOverlay"), data.saved)
            compare(shown("emptyDecoration"), data.empty)
            if (data.source)
                compare(item("photoImage").source.toString(), data.source)
        }

        // The badge's dot says what its words say: green only while a picture may still come.
        function test_badgeDotFollowsItsWords_data() {
            var rows = []
            var words = [["waiting", Theme.greenSoft], ["no camera", Theme.muted], ["no glasses", Theme.muted],
                         ["offline", Theme.muted]]
            for (var i = 0; i < words.length; ++i) {
                rows.push({ tag: "JPEG " + words[i][0], key: "photoPreviewBadge", badge: "photoBadge", mode: "Photo",
                            label: "JPEG \u00B7 " + words[i][0], dot: words[i][1] })
                rows.push({ tag: "MP4 " + words[i][0], key: "videoPreviewBadge", badge: "videoBadge", mode: "Video",
                            label: "MP4 \u00B7 " + words[i][0], dot: words[i][1] })
            }
            rows.push({ tag: "JPEG no photo", key: "photoPreviewBadge", badge: "photoBadge", mode: "Photo",
                        label: "JPEG \u00B7 no photo", dot: Theme.amber })
            rows.push({ tag: "MP4 no video", key: "videoPreviewBadge", badge: "videoBadge", mode: "Video",
                        label: "MP4 \u00B7 no video", dot: Theme.amber })
            return rows
        }
        function test_badgeDotFollowsItsWords(data) {
            var state = {}
            state[data.key] = data.label
            fake.reset(state)
            tap("modeButton_" + data.mode)
            var badge = item(data.badge)
            verify(shown(data.badge))
            var dot = findChild(badge, "formatBadgeDot")
            verify(dot !== null)
            verify(Qt.colorEqual(dot.color, data.dot), "dot " + dot.color + " for " + data.label)
        }

        function test_stateWordIsUpperCase() {
            fake.reset({ photoStateLabel: "preview ready" })
            compare(item("photoStateWord").text, "PREVIEW READY")
        }

        function test_hotspotPanel_data() {
            return [
                { tag: "checking", reach: "unknown", color: "#6b7268" },
                { tag: "failed", reach: "unreachable", color: "#ff3b30" },
                { tag: "ready", reach: "reachable", color: "#34c759" }
            ]
        }
        function test_hotspotPanel(data) {
            fake.reset({ needsGlassesHotspotSetup: true, galleryReachability: data.reach,
                         galleryServerStatus: "Gallery server: starting glasses hotspot" })
            fake.layOut(screen)
            verify(shown("hotspotPanel"))
            compare(item("galleryStatusLine").color.toString(), data.color)
            compare(item("galleryStatusLine").text, "Gallery server: starting glasses hotspot")
            compare(item("hotspotNetworkLine").text, "Join the glasses hotspot")
            compare(item("hotspotPasswordLine").text, "Password 12345678")
            tap("retryChip")
            tap("manualSetupChip")
            tap("copyPasswordChip")
            compare(callNames(), ["prepareGlassesPhotoPreview", "openWifiSettings", "copyGalleryHotspotPassword"])
        }

        function test_noHotspotPanelLeavesNoGap() {
            verify(!shown("hotspotPanel"))
            compare(item("hotspotPanelSlot").height, 0)
        }

        function test_captureButton() {
            var button = item("captureButton")
            compare(findChild(button, "captureTitle").text, "Connect glasses first")
            verify(!button.enabled)
            compare(button.opacity, 0.55)
            mouseClick(button)
            compare(fake.calls.length, 0)
            fake.reset({ glassesConnected: true, photoControlsEnabled: true, captureButtonTitle: "Capture photo" })
            compare(findChild(button, "captureTitle").text, "Capture photo")
            compare(button.opacity, 1)
            mouseClick(button)
            compare(callNames(), ["captureAndUpload"])
        }

        function test_detailsPanelsToggleApart() {
            fake.reset({ photoDetailsRows: [{ label: "Source", value: "Phone receiver" },
                                            { label: "State", value: "preview" }] })
            var photo = item("photoDetails")
            compare(findChild(photo, "detailsSummary").text, "Waiting for first photo preview")
            compare(findChild(photo, "detailsToggle").text, "Show")
            verify(!shown("detailsRow_Source"))
            mouseClick(findChild(photo, "detailsHeader"))
            compare(findChild(photo, "detailsToggle").text, "Hide")
            verify(shown("detailsRow_Source"))
            tap("modeButton_Video")
            var video = item("videoDetails")
            compare(findChild(video, "detailsToggle").text, "Show")
            mouseClick(findChild(video, "detailsHeader"))
            compare(findChild(video, "detailsToggle").text, "Hide")
            mouseClick(findChild(video, "detailsHeader"))
            tap("modeButton_Photo")
            compare(findChild(item("photoDetails"), "detailsToggle").text, "Hide")
            compare(screen.videoDetailsExpanded, false)
        }

        function test_sdkCardFollowsTheMode() {
            fake.reset({ cameraStatusFailed: true, cameraStatusTone: "failed" })
            compare(item("sdkSample").text, fake.cameraState.sdkSamplePhoto)
            compare(item("sdkStatusDetail").text, "Waiting for camera capture")
            compare(item("statusSymbol").name, "xmark")
            mouseClick(item("copyButton"))
            tap("modeButton_Video")
            compare(item("sdkSample").text, fake.cameraState.sdkSampleVideo)
            compare(item("sdkStatusDetail").text, "MP4 uploads to the media server after recording stops")
            mouseClick(item("copyButton"))
            compare(fake.calls.map(function (c) { return c.name + ":" + c.argument }),
                    ["copyCameraSdkCall:photo", "copyCameraSdkCall:video"])
        }

        // The button says what the tapped copy came to, and only of a copy it asked for.
        function test_copySaysWhatTheClipboardDid_data() {
            return [
                { tag: "taken", taken: true, title: "Copied" },
                { tag: "refused", taken: false, title: "Clipboard refused the copy" }
            ]
        }
        function test_copySaysWhatTheClipboardDid(data) {
            var title = item("copyTitle")
            fake.copyDone(true) // another card's copy
            compare(title.text, "Copy")
            tap("copyButton")
            compare(title.text, "Copy")
            fake.copyDone(data.taken)
            compare(title.text, data.title)
            fake.copyDone(!data.taken) // no tap asked for it
            compare(title.text, data.title)
        }

        // The camera line and its mark are those of the mode shown: a video goes to the media server, not the phone.
        function test_cameraLineFollowsTheMode() {
            fake.reset({ cameraStatusText: "Camera: phone receiver will start before capture", cameraStatusFailed: false,
                         cameraStatusTextVideo: "Camera: Replace <computer-ip> with the cloud server IP.",
                         cameraStatusFailedVideo: true, cameraStatusTone: "ok", cameraStatusToneVideo: "failed" })
            compare(item("sdkCameraStatus").text, "Camera: phone receiver will start before capture")
            compare(item("statusSymbol").name, "checkmark")
            tap("modeButton_Video")
            compare(item("sdkCameraStatus").text, "Camera: Replace <computer-ip> with the cloud server IP.")
            compare(item("statusSymbol").name, "xmark")
            tap("modeButton_Photo")
            compare(item("sdkCameraStatus").text, "Camera: phone receiver will start before capture")
            compare(item("statusSymbol").name, "checkmark")
        }

        function test_videoCard() {
            tap("modeButton_Video")
            fake.layOut(screen)
            var button = item("recordButton")
            verify(!button.enabled)
            compare(button.opacity, 0.55)
            verify(shown("videoFooter"))
            verify(!shown("videoPreviewPlayer"))
            fake.cameraState.videoControlsEnabled = true
            fake.cameraState.videoStateLabel = "recording"
            fake.cameraState.videoRecording = true
            compare(item("videoStateWord").text, "RECORDING")
            compare(item("videoFooterState").text, "recording")
            mouseClick(button)
            compare(callNames(), ["toggleVideoRecording"])
            fake.cameraState.videoPreviewUrl = "http://127.0.0.1:1/v.mp4"
            verify(shown("videoPreviewPlayer"))
            verify(!shown("videoFooter"))
        }

        // The reason an unusable address keeps a button off shows beside it, and goes with the reason; the footer
        // shows the running recording's time the state gives.
        function test_blockedButtonsSayWhy() {
            tap("modeButton_Video")
            fake.layOut(screen)
            verify(!shown("videoBlockedReason"))
            fake.cameraState.videoBlockedReason = "Replace <computer-ip> with the cloud server IP."
            verify(shown("videoBlockedReason"))
            compare(item("videoBlockedReason").text, "Replace <computer-ip> with the cloud server IP.")
            fake.cameraState.videoBlockedReason = ""
            verify(!shown("videoBlockedReason"))
            fake.cameraState.videoRecording = true
            fake.cameraState.videoFooterState = "recording \u00B7 0:42"
            compare(item("videoFooterState").text, "recording \u00B7 0:42")

            tap("modeButton_Photo")
            fake.layOut(screen)
            verify(!shown("photoBlockedReason"))
            fake.cameraState.photoBlockedReason = "Enter the cloud server media upload URL."
            verify(shown("photoBlockedReason"))
            compare(item("photoBlockedReason").text, "Enter the cloud server media upload URL.")
        }
    }
}
