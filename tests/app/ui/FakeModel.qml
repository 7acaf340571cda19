import QtQuick

// Stands in for the bridge: one state map per area (sharedState, deviceState, consoleState, cameraState, streamState,
// systemState) that the test fills, and a record of the actions asked for. Its values are those of a fresh app
// without glasses; reset() brings them back.
QtObject {
    id: fake
    property var calls: []
    // As the bridge says whether a copy reached the clipboard.
    signal copyDone(bool taken)
    readonly property var defaults: ({
        shared: {
            glassesConnected: false,
            offlineNotice: "Connect glasses on the Device tab to use camera, streaming, Wi-Fi, microphone, LED, and display controls.",
            cameraOfflineNotice: "Connect glasses on the Device tab to use camera, streaming, Wi-Fi, microphone, LED, and display controls.",
            glassesWifiConnected: false,
            lastAction: "No actions yet.",
            activeAction: ""
        },
        device: {
            connectionLabel: "WAITING",
            deviceLabel: "Vorlen Live",
            modelLabel: "Vorlen Live",
            batteryLabel: "Waiting for status",
            firmwareLabel: "Unknown",
            firmwareSubLabel: "not reported",
            wifiLabel: "Unknown",
            wifiSubLabel: "unknown",
            rssiLabel: "Unknown",
            rssiUpdatedLabel: "signal",
            bluetoothSearchLabel: "Idle",
            savedTargetName: "Saved glasses",
            savedTargetDetail: "Saved model \u00B7 vorlenBluetoothSdk.connectDefault()",
            savedTargetMark: "check",
            lookingForSavedGlasses: false,
            glassesAsset: "vorlen_live",
            batteryNumber: "--",
            batteryBarsLit: 0,
            batteryReported: false,
            batteryNotSent: false,
            batteryCharging: false,
            paired: false,
            canDisplay: false,
            needsWifi: false,
            wifiNoticeText: "Connect the glasses to Wi-Fi from the System tab before checking or starting OTA updates. OTA downloads run over the glasses network connection.",
            canCheckOta: false,
            isDisconnecting: false,
            discoverySelected: false,
            scanModelChips: [{ model: "Vorlen Live", label: "Vorlen Live", active: true },
                             { model: "Even Realities G2", label: "Even G2", active: false }],
            ringBeside: false,
            ringScanModel: "",
            ringShown: false,
            ringScanChosen: false,
            ringConnected: false,
            ringName: "R1",
            ringDetail: "Ring paired, not connected",
            pairingGlasses: false,
            ringPairingStopped: false,
            ringPairingStoppedBy: "",
            ringScanLine: "",
            scanning: false,
            scanningLabel: "Scanning for Vorlen Live...",
            scanTimeLeft: "",
            unpairNote: "",
            scanHintPresent: false,
            scanHint: "",
            bluetoothUnavailableText: "",
            startStoreProblemText: "",
            discoveredCount: 0,
            discoveredRows: [],
            discoveredNames: "None yet",
            connectionTargetLabel: "Scan required",
            showVorlenLiveVersions: false,
            asgClientVersion: "Unknown",
            mtkVersion: "Unknown",
            besVersion: "Unknown",
            cameraStatus: "Camera: phone receiver will start before capture",
            otaStatusPresent: false,
            otaUpdateAvailable: false,
            otaNoUpdateVisible: false,
            otaStartPending: false,
            otaInstalling: false,
            canStartOta: false,
            otaOfferLook: false,
            otaCardTitle: "OTA status",
            otaCardDetail: "Tap Check OTA to compare the current glasses version with the SDK OTA manifest.",
            otaPercentText: "0%",
            otaBarFraction: 0,
            otaStartLabel: "Connect Wi-Fi first",
            otaStatusLine: "Connect glasses",
            otaCheckFailed: false,
            otaInterrupted: false,
            otaChecking: false,
            otaHoldsRoom: false,
            otaRoomKeptAcrossDrop: false,
            otaRestartHeld: false,
            otaReturnMissed: false,
            otaRestartLeft: false,
            otaCardTellsWifi: false,
            otaFailed: false,
            firmwareReported: false,
            rssiReported: false,
            latestEventTag: "NONE",
            latestEventTime: "--:--:--",
            latestEventText: "No events yet"
        },
        console: {
            rawJsonExpanded: false,
            statusText: "glasses=none\nsdk=none",
            eventsByTag: { "ALL": [], "LIVE": [], "BLE": [], "TX": [], "STORE": [] },
            eventCounts: { "ALL": 0, "LIVE": 0, "BLE": 0, "TX": 0, "STORE": 0 }
        },
        camera: {
            photoDestination: "thisPhone",
            cloudServerEnabled: false,
            glassesStorageEnabled: false,
            glassesWifiOff: false,
            glassesWifiChecking: false,
            cameraStatusFailed: false,
            videoControlsEnabled: false,
            videoBlockedReason: "",
            videoStopWait: "",
            photoBlockedReason: "",
            videoFooterState: "",
            videoEndedLine: "",
            waitingForGlassesPreview: false,
            needsGlassesHotspotSetup: false,
            photoControlsEnabled: false,
            cameraSettingsAvailable: true,
            nothingPaired: false,
            cameraSettingsExplanation: "These glasses have no camera: the camera settings need Vorlen Live glasses.",
            setupHintPhoto: "",
            uploadExplanationPhoto: null,
            uploadExplanationVideo: null,
            setupHintVideo: "Cloud server setup: run python3 local-demo-cloud/server.py from the VorlenBluetoothSDK-Example root, then paste the printed Media upload URL here. It looks like http://<computer-ip>:8787/upload.",
            photoStateLabel: "ready",
            captureButtonTitle: "Connect glasses first",
            videoStateLabel: "ready",
            videoButtonLabel: "Connect glasses first",
            sdkStatusDetailPhoto: "Waiting for camera capture",
            sdkStatusDetailVideo: "MP4 uploads to the media server after recording stops",
            sdkSamplePhoto: "let cameraFovResult = try await vorlenBluetoothSdk.setCameraFov(\n    PhotoRequest(",
            sdkSampleVideo: "let cameraFovResult = try await vorlenBluetoothSdk.setCameraFov(\n    VideoRecordingRequest(",
            cameraStatusText: "Camera: phone receiver will start before capture",
            cameraStatusTextVideo: "Camera: Replace <computer-ip> with the cloud server IP.",
            cameraStatusFailedVideo: true,
            cameraStatusTone: "notice",
            cameraStatusToneVideo: "failed",
            webhookUrl: "http://<computer-ip>:8787/upload",
            videoUploadCheck: "Before recording, this app sends GET http://<computer-ip>:8787/ and records only when the server answers with a 2xx status. The glasses then POST the video to this address.",
            phonePhotoServerRunning: false,
            videoRecording: false,
            photoPreviewImage: "",
            photoPreviewUrl: "",
            videoPreviewUrl: "",
            galleryReachability: "unknown",
            galleryServerStatus: "Gallery server: enable hotspot to check",
            hotspotNetworkLine: "Join the glasses hotspot",
            hotspotPasswordLine: "Password 12345678",
            photoDetailsSummary: "Waiting for first photo preview",
            photoDetailsRows: [{ label: "Status", value: "No photo metadata received yet" }],
            photoPreviewBadge: "JPEG \u00B7 waiting",
            videoPreviewBadge: "MP4 \u00B7 waiting",
            videoDetailsSummary: "Waiting for first video preview",
            videoDetailsRows: [{ label: "Status", value: "No video metadata received yet" }],
            scanMode: false,
            photoSizeChips: [{ label: "low", value: "low", highlight: false },
                             { label: "medium", value: "medium", highlight: false },
                             { label: "high", value: "high", highlight: false },
                             { label: "max", value: "max", highlight: true }],
            photoCompressionChips: [{ label: "none", value: "none", highlight: true },
                                    { label: "low", value: "low", highlight: false },
                                    { label: "medium", value: "medium", highlight: false },
                                    { label: "high", value: "high", highlight: false }],
            photoExposureManual: false,
            photoExposureTimeNs: 8333333,
            photoIso: 200,
            exposureValueText: "Auto metered by glasses",
            isoValueText: "Auto / derived ISO",
            exposureMinusDisabled: false,
            exposurePlusDisabled: false,
            isoMinusDisabled: false,
            isoPlusDisabled: false,
            tuningValueLine: "Optional request parameters",
            aeDivisorChips: [{ label: "Unset", value: null, highlight: true }, { label: "\u00F72", value: 2, highlight: false },
                             { label: "\u00F73", value: 3, highlight: false }, { label: "\u00F75", value: 5, highlight: false }],
            isoCapChips: [{ label: "Unset", value: null, highlight: true }, { label: "400", value: 400, highlight: false },
                          { label: "800", value: 800, highlight: false }, { label: "1600", value: 1600, highlight: false }],
            noiseReductionChips: [{ label: "Unset", value: null, highlight: true }, { label: "On", value: true, highlight: false },
                                  { label: "Off", value: false, highlight: false }],
            edgeEnhancementChips: [{ label: "Unset", value: null, highlight: true }, { label: "On", value: true, highlight: false },
                                   { label: "Off", value: false, highlight: false }],
            mfnrChips: [{ label: "Unset", value: null, highlight: true }, { label: "On", value: true, highlight: false },
                        { label: "Off", value: false, highlight: false }],
            zslChips: [{ label: "Unset", value: null, highlight: true }, { label: "On", value: true, highlight: false },
                       { label: "Off", value: false, highlight: false }],
            ispDigitalGainChips: [{ label: "Unset", value: null, highlight: true }, { label: "0", value: 0, highlight: false },
                                  { label: "1", value: 1, highlight: false }, { label: "2", value: 2, highlight: false },
                                  { label: "4", value: 4, highlight: false }],
            ispAnalogGainChips: [{ label: "Unset", value: null, highlight: true }, { label: "low", value: "low", highlight: false }],
            cameraFov: 102,
            fovFullSensor: false,
            fovValueLine: "102\u00B0 \u00B7 Center crop",
            fovAvailable: true,
            fovUnavailable: null,
            fovApplyBlocked: null,
            fovMinusDisabled: false,
            fovPlusDisabled: false,
            roiChips: [{ label: "Center", value: 0, highlight: true }, { label: "Bottom", value: 1, highlight: false },
                       { label: "Top", value: 2, highlight: false }],
            cameraSettingsApplying: false,
            cameraSettingsStatus: "Camera settings: default"
        },
        stream: {
            previewSurface: "placeholder",
            previewBadge: "READY",
            previewDetail: "Ready \u00B7 phone receiver starts on stream",
            previewBusy: false,
            streamButtonTitle: "Connect glasses first",
            streamCloudServerEnabled: false,
            directPhoneWebRtc: true,
            streamProtocol: "webrtc",
            streamInputLabel: "WHIP",
            streamUrl: "http://<computer-ip>:8889/vorlen-live/whip",
            streamStatus: "Ready to start stream",
            streamFps: 15,
            streamPreviewReady: false,
            streamActive: false,
            streamStarting: false,
            streamButtonDisabled: true,
            wifiRequired: false,
            wifiChecking: false,
            focusStreamUrlOnTap: false,
            setupHint: "",
            streamSettingsNote: "",
            livePreviewUrl: "",
            sdkCall: "",
            streamElapsed: "00:00:00",
            uptimeText: "uptime 00:00:00 \u00B7 SDK-managed stream",
            streamAvailable: true,
            streamNeedsPair: false,
            directStreamReceiverRunning: false,
            directStreamWhipUrl: "Phone receiver not started",
            resolvedConfigSummary: "Waiting for stream status from the glasses",
            resolvedConfigRows: [{ label: "Status", value: "No resolved config received yet" }]
        },
        system: {
            micRecording: false,
            micPlaying: false,
            micElapsedSeconds: 0,
            pcmFrames: 0,
            pcmBytes: 0,
            wifiRows: [],
            wifiSubtitle: "0 networks nearby",
            wifiAvailable: false,
            wifiScanAvailable: true,
            wifiExplanation: "These glasses have no Wi-Fi: scanning and joining need Vorlen Live glasses.",
            wifiNothingPaired: false,
            wifiStatus: "",
            wifiStatusFailed: false,
            wifiMoreAvailable: false,
            wifiShowMoreCaption: "Show 0 more networks",
            currentWifiPresent: false,
            currentWifiName: "",
            currentWifiSub: "connected",
            hotspotEnabled: false,
            hotspotAvailable: true,
            hotspotSubtitle: "connect glasses to toggle",
            hotspotExplanation: "These glasses have no hotspot: the hotspot switch needs Vorlen Live glasses.",
            hotspotFailed: false,
            galleryUrlPresent: false,
            galleryUrlLine: "Enable hotspot to expose local gallery access",
            galleryJoinLinePresent: false,
            galleryJoinLine: "",
            galleryStatusLine: "Gallery server: enable hotspot to check",
            galleryServerReachability: "",
            wifiAdbEnabled: false,
            wifiAdbAvailable: true,
            wifiAdbStatus: "connect glasses first",
            wifiAdbBusy: false,
            wifiAdbFailure: "",
            wifiAdbUnavailableReason: "",
            micStatusText: "connect glasses to record",
            micPlayEnabled: false,
            voiceActivityDetectionEnabled: false,
            speechDetectionAvailable: true,
            speechDetectionNote: "not detected by these glasses",
            microphoneAvailable: true,
            speaking: false,
            micPlaybackHintPresent: false,
            micPlaybackHint: "",
            micPlaybackHintFailure: true,
            micPlayUnavailableReason: "",
            inputChips: [{ id: "waiting", age: "--", label: "waiting" }],
            galleryModeEnabled: false,
            galleryModeAvailable: true,
            galleryModeUnavailableReason:
                "These glasses have no gallery mode: saving media in gallery mode needs Vorlen Live glasses.",
            galleryModeFailure: "",
            galleryModeUnconfirmed: false,
            glassesSettingsKnown: true,
            touchSwitches: [{ gesture: "single_tap", caption: "Single Tap", on: true },
                            { gesture: "double_tap", caption: "Double Tap", on: true },
                            { gesture: "triple_tap", caption: "Triple Tap", on: true },
                            { gesture: "long_press", caption: "Long Press", on: true },
                            { gesture: "forward_swipe", caption: "Forward Swipe", on: true },
                            { gesture: "backward_swipe", caption: "Backward Swipe", on: true },
                            { gesture: "up_swipe", caption: "Up Swipe", on: true },
                            { gesture: "down_swipe", caption: "Down Swipe", on: true }],
            touchSwitchesEnabled: false,
            touchSwitchesAvailable: true,
            touchSwitchesUnavailableReason:
                "These glasses have no touchpad default actions: the switches need Vorlen Live glasses.",
            ledMode: "Off",
            ledLitColor: "",
            ledColor: "green",
            ledFailure: "",
            ledAvailable: true,
            ledUnavailableReason: "These glasses have no RGB LED: the LED controls need Vorlen Live glasses.",
            ledChips: [{ name: "red", label: "Red" }, { name: "green", label: "Green" }, { name: "blue", label: "Blue" },
                       { name: "orange", label: "Orange" }, { name: "white", label: "White" }]
        }
    })
    property QtObject sharedState: QtObject {
        property bool glassesConnected
        property string offlineNotice
        property string cameraOfflineNotice
        property bool glassesWifiConnected
        property string lastAction
        property string activeAction
    }
    property QtObject deviceState: QtObject {
        property string connectionLabel
        property string deviceLabel
        property string modelLabel
        property string batteryLabel
        property string firmwareLabel
        property string firmwareSubLabel
        property string wifiLabel
        property string wifiSubLabel
        property string rssiLabel
        property string rssiUpdatedLabel
        property string bluetoothSearchLabel
        property string savedTargetName
        property string savedTargetDetail
        property string savedTargetMark
        property bool lookingForSavedGlasses
        property string glassesAsset
        property string batteryNumber
        property int batteryBarsLit
        property bool batteryReported
        property bool batteryNotSent
        property bool batteryCharging
        property bool paired
        property bool canDisplay
        property bool needsWifi
        property string wifiNoticeText
        property bool canCheckOta
        property bool isDisconnecting
        property bool discoverySelected
        property var scanModelChips
        property bool ringBeside
        property string ringScanModel
        property bool ringShown
        property bool ringScanChosen
        property bool ringConnected
        property string ringName
        property string ringDetail
        property bool pairingGlasses
        property bool ringPairingStopped
        property string ringPairingStoppedBy
        property string ringScanLine
        property bool scanning
        property string scanningLabel
        property string scanTimeLeft
        property string unpairNote
        property bool scanHintPresent
        property string scanHint
        property string bluetoothUnavailableText
        property string startStoreProblemText
        property int discoveredCount
        property var discoveredRows
        property string discoveredNames
        property string connectionTargetLabel
        property bool showVorlenLiveVersions
        property string asgClientVersion
        property string mtkVersion
        property string besVersion
        property string cameraStatus
        property bool otaStatusPresent
        property bool otaUpdateAvailable
        property bool otaNoUpdateVisible
        property bool otaStartPending
        property bool otaInstalling
        property bool canStartOta
        property bool otaOfferLook
        property string otaCardTitle
        property string otaCardDetail
        property string otaPercentText
        property real otaBarFraction
        property string otaStartLabel
        property string otaStatusLine
        property bool otaCheckFailed
        property bool otaInterrupted
        property bool otaChecking
        property bool otaHoldsRoom
        property bool otaRoomKeptAcrossDrop
        property bool otaRestartHeld
        property bool otaReturnMissed
        property bool otaRestartLeft
        property bool otaCardTellsWifi
        property bool otaFailed
        property bool firmwareReported
        property bool rssiReported
        property string latestEventTag
        property string latestEventTime
        property string latestEventText
    }
    property QtObject consoleState: QtObject {
        property bool rawJsonExpanded
        property string statusText
        property var eventsByTag
        property var eventCounts
    }
    property QtObject cameraState: QtObject {
        property string photoDestination
        property bool cloudServerEnabled
        property bool glassesStorageEnabled
        property bool glassesWifiOff
        property bool glassesWifiChecking
        property bool cameraStatusFailed
        property bool videoControlsEnabled
        property string videoBlockedReason
        property string videoStopWait
        property string photoBlockedReason
        property string videoFooterState
        property string videoEndedLine
        property bool waitingForGlassesPreview
        property bool needsGlassesHotspotSetup
        property bool photoControlsEnabled
        property bool cameraSettingsAvailable
        property bool nothingPaired
        property string cameraSettingsExplanation
        property string setupHintPhoto
        property string setupHintVideo
        property var uploadExplanationPhoto
        property var uploadExplanationVideo
        property string photoStateLabel
        property string captureButtonTitle
        property string videoStateLabel
        property string videoButtonLabel
        property string sdkStatusDetailPhoto
        property string sdkStatusDetailVideo
        property string sdkSamplePhoto
        property string sdkSampleVideo
        property string cameraStatusText
        property string cameraStatusTextVideo
        property bool cameraStatusFailedVideo
        property string cameraStatusTone
        property string cameraStatusToneVideo
        property string webhookUrl
        property string videoUploadCheck
        property bool phonePhotoServerRunning
        property bool videoRecording
        property string photoPreviewImage
        property string photoPreviewUrl
        property string videoPreviewUrl
        property string galleryReachability
        property string galleryServerStatus
        property string hotspotNetworkLine
        property string hotspotPasswordLine
        property string photoDetailsSummary
        property var photoDetailsRows
        property string photoPreviewBadge
        property string videoPreviewBadge
        property string videoDetailsSummary
        property var videoDetailsRows
        property bool scanMode
        property var photoSizeChips
        property var photoCompressionChips
        property bool photoExposureManual
        property real photoExposureTimeNs
        property real photoIso
        property string exposureValueText
        property string isoValueText
        property bool exposureMinusDisabled
        property bool exposurePlusDisabled
        property bool isoMinusDisabled
        property bool isoPlusDisabled
        property string tuningValueLine
        property var aeDivisorChips
        property var isoCapChips
        property var noiseReductionChips
        property var edgeEnhancementChips
        property var mfnrChips
        property var zslChips
        property var ispDigitalGainChips
        property var ispAnalogGainChips
        property real cameraFov
        property bool fovFullSensor
        property string fovValueLine
        property bool fovAvailable
        property var fovUnavailable
        property var fovApplyBlocked
        property bool fovMinusDisabled
        property bool fovPlusDisabled
        property var roiChips
        property bool cameraSettingsApplying
        property string cameraSettingsStatus
    }
    property QtObject streamState: QtObject {
        property string previewSurface
        property string previewBadge
        property string previewDetail
        property bool previewBusy
        property string streamButtonTitle
        property bool streamCloudServerEnabled
        property bool directPhoneWebRtc
        property string streamProtocol
        property string streamInputLabel
        property string streamUrl
        property string streamStatus
        property int streamFps
        property bool streamPreviewReady
        property bool streamActive
        property bool streamStarting
        property bool streamButtonDisabled
        property bool wifiRequired
        property bool wifiChecking
        property bool focusStreamUrlOnTap
        property string setupHint
        property string streamSettingsNote
        property string livePreviewUrl
        property string sdkCall
        property string streamElapsed
        property string uptimeText
        property bool streamAvailable
        property bool streamNeedsPair
        property bool directStreamReceiverRunning
        property string directStreamWhipUrl
        property string resolvedConfigSummary
        property var resolvedConfigRows
    }
    property QtObject systemState: QtObject {
        property bool micRecording
        property bool micPlaying
        property real micElapsedSeconds
        property real pcmFrames
        property real pcmBytes
        property var wifiRows
        property string wifiSubtitle
        property bool wifiAvailable
        property bool wifiScanAvailable
        property string wifiExplanation
        property bool wifiNothingPaired
        property string wifiStatus
        property bool wifiStatusFailed
        property bool wifiMoreAvailable
        property string wifiShowMoreCaption
        property bool currentWifiPresent
        property string currentWifiName
        property string currentWifiSub
        property bool hotspotEnabled
        property bool hotspotAvailable
        property string hotspotSubtitle
        property string hotspotExplanation
        property bool hotspotFailed
        property bool galleryUrlPresent
        property string galleryUrlLine
        property bool galleryJoinLinePresent
        property string galleryJoinLine
        property string galleryStatusLine
        property string galleryServerReachability
        property bool wifiAdbEnabled
        property bool wifiAdbAvailable
        property string wifiAdbStatus
        property bool wifiAdbBusy
        property string wifiAdbFailure
        property string wifiAdbUnavailableReason
        property string micStatusText
        property bool micPlayEnabled
        property bool voiceActivityDetectionEnabled
        property bool speechDetectionAvailable
        property string speechDetectionNote
        property bool microphoneAvailable
        property bool speaking
        property bool micPlaybackHintPresent
        property string micPlaybackHint
        property bool micPlaybackHintFailure
        property string micPlayUnavailableReason
        property var inputChips
        property bool galleryModeEnabled
        property bool galleryModeAvailable
        property string galleryModeUnavailableReason
        property string galleryModeFailure
        property bool galleryModeUnconfirmed
        property bool glassesSettingsKnown
        property var touchSwitches
        property bool touchSwitchesEnabled
        property bool touchSwitchesAvailable
        property string touchSwitchesUnavailableReason
        property string ledMode
        property string ledLitColor
        property string ledColor
        property string ledFailure
        property bool ledAvailable
        property string ledUnavailableReason
        property var ledChips
    }
    // Sets the defaults, then the given overrides; each override names a key of one area.
    function reset(overrides) {
        for (var area in defaults)
            for (var key in defaults[area])
                fake[area + "State"][key] = defaults[area][key]
        for (var k in overrides || {}) {
            var target = areaOf(k)
            if (target === null)
                throw new Error("the bridge has no state named " + k)
            fake[target + "State"][k] = overrides[k]
        }
        calls = []
    }
    function areaOf(key) {
        for (var area in defaults)
            if (key in defaults[area])
                return area
        return null
    }
    Component.onCompleted: reset()
    // Positions the rows and columns under `item` now instead of at the next frame, so taps and positions a test
    // reads right after a change see the new layout. Inner positioners go first; their sizes feed the outer ones.
    function layOut(item) {
        for (var i = 0; i < item.children.length; ++i)
            layOut(item.children[i])
        if (typeof item.forceLayout === "function")
            item.forceLayout()
    }
    function act(name, argument) {
        calls = calls.concat([{ name: name, argument: argument }])
    }
}
