import QtQuick

// Stands in for the bridge: one state map per area (sharedState, deviceState, consoleState, cameraState, streamState,
// systemState) that the test fills, and a record of the actions asked for. Its values are those of a fresh app
// without glasses; reset() brings them back.
QtObject {
    id: fake
    property var calls: []
    readonly property var defaults: ({
        shared: {
            glassesConnected: false,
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
            glassesAsset: "vorlen_live",
            batteryNumber: "--",
            batteryBarsLit: 0,
            batteryCharging: false,
            paired: false,
            canDisplay: false,
            needsWifi: false,
            canCheckOta: false,
            isDisconnecting: false,
            discoverySelected: false,
            scanModelChips: [{ model: "Vorlen Live", label: "Vorlen Live", active: true },
                             { model: "Even Realities G2", label: "Even G2", active: false }],
            scanHintPresent: false,
            scanHint: "",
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
            latestEventTag: "NONE",
            latestEventTime: "--:--:--",
            latestEventText: "No events yet"
        },
        console: {
            rawJsonExpanded: false,
            statusText: "glasses=nil\nsdk=nil",
            eventsByTag: { "ALL": [], "LIVE": [], "BLE": [], "TX": [], "STORE": [] },
            eventCounts: { "ALL": 0, "LIVE": 0, "BLE": 0, "TX": 0, "STORE": 0 }
        },
        camera: {},
        stream: {},
        system: {
            micRecording: false,
            micPlaying: false,
            micElapsedSeconds: 0,
            pcmFrames: 0,
            pcmBytes: 0,
            wifiRows: [],
            wifiSubtitle: "0 networks nearby",
            wifiMoreAvailable: false,
            wifiShowMoreCaption: "Show 0 more networks",
            currentWifiPresent: false,
            currentWifiName: "",
            currentWifiSub: "connected",
            hotspotEnabled: false,
            hotspotSubtitle: "connect glasses to toggle",
            galleryUrlPresent: false,
            galleryUrlLine: "Enable hotspot to expose local gallery access",
            galleryJoinLinePresent: false,
            galleryJoinLine: "",
            galleryServerStatus: "Gallery server: enable hotspot to check",
            galleryServerReachability: "",
            wifiAdbEnabled: false,
            wifiAdbStatus: "connect glasses first",
            wifiAdbBusy: false,
            micStatusText: "connect glasses to record",
            micPlayEnabled: false,
            voiceActivityDetectionEnabled: false,
            speaking: false,
            micPlaybackHintPresent: false,
            micPlaybackHint: "",
            inputChips: [{ id: "waiting", age: "--", label: "waiting" }],
            galleryModeEnabled: false,
            touchSwitches: [],
            touchSwitchesEnabled: false,
            ledMode: "Off",
            ledColor: "green",
            ledChips: [{ name: "red", label: "Red" }, { name: "green", label: "Green" }, { name: "blue", label: "Blue" },
                       { name: "orange", label: "Orange" }, { name: "white", label: "White" }]
        }
    })
    property QtObject sharedState: QtObject {
        property bool glassesConnected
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
        property string glassesAsset
        property string batteryNumber
        property int batteryBarsLit
        property bool batteryCharging
        property bool paired
        property bool canDisplay
        property bool needsWifi
        property bool canCheckOta
        property bool isDisconnecting
        property bool discoverySelected
        property var scanModelChips
        property bool scanHintPresent
        property string scanHint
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
    property QtObject cameraState: QtObject {}
    property QtObject streamState: QtObject {}
    property QtObject systemState: QtObject {
        property bool micRecording
        property bool micPlaying
        property real micElapsedSeconds
        property real pcmFrames
        property real pcmBytes
        property var wifiRows
        property string wifiSubtitle
        property bool wifiMoreAvailable
        property string wifiShowMoreCaption
        property bool currentWifiPresent
        property string currentWifiName
        property string currentWifiSub
        property bool hotspotEnabled
        property string hotspotSubtitle
        property bool galleryUrlPresent
        property string galleryUrlLine
        property bool galleryJoinLinePresent
        property string galleryJoinLine
        property string galleryServerStatus
        property string galleryServerReachability
        property bool wifiAdbEnabled
        property string wifiAdbStatus
        property bool wifiAdbBusy
        property string micStatusText
        property bool micPlayEnabled
        property bool voiceActivityDetectionEnabled
        property bool speaking
        property bool micPlaybackHintPresent
        property string micPlaybackHint
        property var inputChips
        property bool galleryModeEnabled
        property var touchSwitches
        property bool touchSwitchesEnabled
        property string ledMode
        property string ledColor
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
