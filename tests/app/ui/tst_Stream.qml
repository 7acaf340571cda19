import QtQuick
import QtTest
import Vorlen.Example

Item {
    width: 390
    height: 2400

    FakeModel { id: fake }
    StreamScreen { id: screen; anchors.fill: parent; model: fake }
    // The server surfaces' stand-ins: they only keep the address handed over.
    Component { id: hlsStub; Item { objectName: "hlsStub"; property string address } }
    Component { id: webStub; Item { objectName: "webStub"; property string address } }
    Component { id: freshScreen; StreamScreen { anchors.fill: parent; model: fake } }

    TestCase {
        name: "Stream"
        when: windowShown

        function init() {
            var card = item("streamPreviewCard")
            card.hlsPage = hlsStub
            card.webrtcPage = webStub
            fake.reset()
            fake.layOut(screen)
            streamButtonSettles()
        }
        function cleanup() { screen.visible = true }
        function item(name) { return findChild(screen, name) }
        // The user comes to each case with the stream button settled: an earlier case's last tap and this case's change
        // of its title are long past, so that a tap here is a tap of its own, not the second of a double tap.
        function streamButtonSettles() {
            var guard = findChild(item("streamButton"), "secondTapGuard")
            guard.settled = true
            guard.lastTap = guard.lastMadeAt = guard.changedAt = -1e15
        }
        // The camera area has a key of the same name, which the fake's reset fills first.
        function resetServerMode(state) {
            fake.reset(state)
            fake.streamState.streamCloudServerEnabled = true
        }
        function callNames() { return fake.calls.map(function (c) { return c.name }) }
        function visibleOrder() {
            var column = item("screenColumn")
            var names = []
            for (var i = 0; i < column.children.length; ++i) {
                var c = column.children[i]
                if (c.visible && c.objectName !== "")
                    names.push(c.objectName)
            }
            return names
        }

        function test_orderAndItsTwoExclusiveNotices_data() {
            var cards = ["previewSlot", "sdkSlot", "configSlot", "protocolSlot"]
            return [
                { tag: "no glasses", state: { wifiRequired: true }, notice: ["offlineNoticeSlot"] },
                { tag: "glasses without Wi-Fi", state: { glassesConnected: true, wifiRequired: true },
                  notice: ["wifiNoticeSlot"] },
                { tag: "glasses' Wi-Fi not reported yet", state: { glassesConnected: true, wifiChecking: true },
                  notice: ["wifiNoticeSlot"] },
                { tag: "glasses on Wi-Fi", state: { glassesConnected: true }, notice: [] },
            ].map(function (d) { d.order = ["pageHeader"].concat(d.notice, cards); return d })
        }
        function test_orderAndItsTwoExclusiveNotices(data) {
            fake.reset(data.state)
            fake.layOut(screen)
            compare(visibleOrder(), data.order)
            compare([item("previewSlot").gap, item("sdkSlot").gap, item("configSlot").gap, item("protocolSlot").gap],
                    [8, 12, 12, 12])
        }

        // Before the glasses tell their Wi-Fi after connecting, the notice says it is being checked, not to connect it.
        function test_wifiNoticeWords_data() {
            return [
                { tag: "reported off", state: { glassesConnected: true, wifiRequired: true },
                  text: "Connect the glasses to Wi-Fi from the System tab before streaming. Streams are published over the glasses network connection." },
                { tag: "not yet reported", state: { glassesConnected: true, wifiChecking: true },
                  text: "Checking glasses Wi-Fi..." }
            ]
        }
        function test_wifiNoticeWords(data) {
            fake.reset(data.state)
            fake.layOut(screen)
            verify(item("wifiNoticeSlot").visible)
            compare(findChild(item("wifiNotice"), "offlineNoticeText").text, data.text)
        }

        function test_surfaceBadgeAndLowerContent_data() {
            return [
                { tag: "ready", state: {}, surface: "placeholderSurface", badge: "READY", green: true, bars: true },
                { tag: "starting", state: { previewBadge: "STARTING", previewDetail: "Waiting for preview",
                                            previewBusy: true },
                  surface: "placeholderSurface", badge: "STARTING", green: false, bars: false },
                { tag: "phone", state: { previewSurface: "phoneReceiver", previewBadge: "LIVE", previewDetail: "" },
                  surface: "phoneReceiverSurface", badge: "LIVE", green: false, bars: true },
                { tag: "hls", state: { previewSurface: "hlsPage", previewBadge: "LIVE", previewDetail: "",
                                       livePreviewUrl: "http://10.0.0.2:8888/live/cam/index.m3u8" },
                  surface: "hlsPreviewLoader", stub: "hlsStub", badge: "LIVE", green: false, bars: true },
                { tag: "webrtc", state: { previewSurface: "webrtcPage", previewBadge: "LIVE", previewDetail: "",
                                          livePreviewUrl: "http://10.0.0.2:8889/vorlen-live" },
                  surface: "webrtcPreviewLoader", stub: "webStub", badge: "LIVE", green: false, bars: true },
            ]
        }
        // A refused start's reason (here the probe's) is longer than the card is wide: it wraps inside the card.
        function test_aLongDetailStaysInsideTheCard() {
            fake.reset({ previewBadge: "NOT STARTED",
                         previewDetail: "Local WebRTC server not reachable (Connection refused). Run python3 "
                                        + "local-demo-cloud/server.py and paste the printed WHIP publish URL." })
            var detail = item("previewDetail")
            compare(item("previewBadgeText").text, "NOT STARTED")
            compare(Qt.colorEqual(item("previewBadgeDot").color, Theme.greenSoft), false)
            verify(detail.lineCount > 1)
            verify(detail.contentWidth <= detail.width)
        }
        function test_surfaceBadgeAndLowerContent(data) {
            fake.reset(data.state)
            var surfaces = ["placeholderSurface", "phoneReceiverSurface", "hlsPreviewLoader", "webrtcPreviewLoader"]
            for (var i = 0; i < surfaces.length; ++i)
                compare(item(surfaces[i]).visible, surfaces[i] === data.surface, surfaces[i])
            compare(item("previewBadgeText").text, data.badge)
            compare(Qt.colorEqual(item("previewBadgeDot").color, Theme.greenSoft), data.green)
            compare(item("previewDetail").visible, fake.streamState.previewDetail !== "")
            if (data.surface === "placeholderSurface") {
                compare(item("previewBars").visible, data.bars)
                compare(item("previewBusyText").visible, !data.bars)
            }
            if (data.surface === "phoneReceiverSurface") {
                // Black 480x270 until the receiver's first frame reaches the app's store.
                var image = item("phoneReceiverImage")
                tryCompare(image, "status", Image.Ready)
                compare(image.sourceSize, Qt.size(480, 270))
                var first = image.tick
                tryVerify(function () { return image.tick > first }, 500)
            }
            if (data.stub) {
                // The surface gets the preview address and is made once: a redraw keeps it, a new address reaches it.
                var shown = item(data.surface).item
                compare(shown.objectName, data.stub)
                compare(shown.address, fake.streamState.livePreviewUrl)
                fake.streamState.streamElapsed = "00:00:05"
                fake.streamState.livePreviewUrl = data.state.livePreviewUrl
                compare(item(data.surface).item, shown)
                fake.streamState.livePreviewUrl = data.state.livePreviewUrl + "?b=1"
                compare(item(data.surface).item, shown)
                compare(shown.address, data.state.livePreviewUrl + "?b=1")
                // Leaving the surface drops it.
                fake.reset({})
                compare(item(data.surface).item, null)
            }
        }

        // A time shows only beside a stream that runs or starts; glasses that cannot stream have none to count.
        function test_elapsedOnlyWithAStream_data() {
            return [
                { tag: "no stream", state: {}, shown: false },
                { tag: "cannot stream", state: { streamAvailable: false,
                                                 uptimeText: "no uptime: these glasses cannot stream" }, shown: false },
                { tag: "starting", state: { streamStarting: true, previewBadge: "STARTING" }, shown: true },
                { tag: "live", state: { streamActive: true, previewBadge: "LIVE", streamElapsed: "00:01:05" },
                  shown: true, text: "00:01:05" }
            ]
        }
        function test_elapsedOnlyWithAStream(data) {
            fake.reset(data.state)
            compare(item("previewElapsedBacking").visible, data.shown)
            if (data.text)
                compare(item("previewElapsed").text, data.text)
            fake.reset({})
            compare(item("previewElapsedBacking").visible, false)
        }

        // As on the Camera tab, the SDK call's Copy says what the clipboard did with its copy, and only its own.
        function test_sdkCopySaysWhatTheClipboardDid_data() {
            return [
                { tag: "taken", taken: true, title: "Copied" },
                { tag: "refused", taken: false, title: "Clipboard refused the copy" }
            ]
        }
        function test_sdkCopySaysWhatTheClipboardDid(data) {
            fake.reset({ sdkCall: "let streamId" })
            // A screen of its own: the shared one keeps the copies other tests tapped.
            var fresh = createTemporaryObject(freshScreen, parent)
            screen.visible = false // not to take the tap as well
            fake.layOut(fresh)
            var card = findChild(fresh, "streamSdkCard")
            var title = findChild(card, "copyTitle")
            verify(title !== null)
            fake.copyDone(true) // another card's copy
            compare(title.text, "Copy")
            mouseClick(findChild(card, "copyButton"))
            compare(fake.calls, [{ name: "copyText", argument: "let streamId" }])
            compare(title.text, "Copy")
            fake.copyDone(data.taken)
            compare(title.text, data.title)
            fake.copyDone(!data.taken) // no tap asked for it
            compare(title.text, data.title)
        }

        function test_buttonLookAndTap() {
            fake.reset({ streamButtonTitle: "Starting stream...", streamButtonDisabled: true })
            compare(item("streamButtonTitle").text, "Starting stream...")
            compare(item("streamButton").opacity, 0.55)
            mouseClick(item("streamButton"))
            compare(callNames(), [])

            fake.reset({ streamButtonTitle: "End stream", streamButtonDisabled: false, streamActive: true })
            compare(item("streamButton").opacity, 1)
            verify(item("stopMark").visible)
            verify(!item("playIcon").visible)
            mouseClick(item("streamButton"))
            compare(callNames(), ["toggleStream"])
        }

        function test_templateAddressFocusesTheFieldAndStillToggles() {
            // Phone mode, or an address of the user's own: only the toggle.
            resetServerMode({ focusStreamUrlOnTap: false, streamButtonDisabled: false })
            fake.layOut(screen)
            item("streamUrlField").focus = false // an earlier test typed into it
            verify(!item("streamUrlField").activeFocus)
            mouseClick(item("streamButton"))
            compare(callNames(), ["toggleStream"])
            // The glasses answer with a new title; by the time the button takes taps again, a focus the tap had asked
            // for would have come, as it comes well within that moment.
            fake.streamState.streamButtonTitle = "Starting stream..."
            tryVerify(function () { return item("streamButton").takesTaps })
            verify(!item("streamUrlField").activeFocus)

            resetServerMode({ focusStreamUrlOnTap: true, streamButtonDisabled: false })
            fake.layOut(screen)
            streamButtonSettles()
            mouseClick(item("streamButton"))
            compare(callNames(), ["toggleStream"])
            tryVerify(function () { return item("streamUrlField").activeFocus })
        }

        function test_protocolCardBranchesAndTabs() {
            fake.reset({ directStreamReceiverRunning: true })
            verify(!item("protocolStrip").visible)
            verify(!item("streamUrlRow").visible)
            compare(item("phoneReceiverText").text, "Phone receiver ready")
            compare(Qt.colorEqual(item("phoneReceiverDot").color, Theme.greenAccent), true)
            mouseClick(item("serverSwitch"))
            compare(fake.calls, [{ name: "setStreamCloudServerEnabled", argument: true }])

            resetServerMode({ setupHint: "Local WebRTC setup: x" })
            fake.layOut(screen)
            verify(item("protocolStrip").visible)
            verify(!item("phoneReceiverRow").visible)
            compare(item("streamInputLabel").text, "WHIP")
            verify(item("protocolTab_webrtc").active)
            verify(item("setupHint").visible)
            mouseClick(item("protocolTab_srt"))
            mouseClick(item("protocolTab_webrtc")) // the active tab calls too
            compare(fake.calls.map(function (c) { return c.argument }), ["srt", "webrtc"])
        }

        // The receiver row promises a receiver only to glasses that can stream to it.
        function test_phoneReceiverRow_data() {
            return [
                { tag: "idle", state: {}, text: "Phone receiver starts on stream" },
                { tag: "running", state: { directStreamReceiverRunning: true }, text: "Phone receiver ready" },
                { tag: "glasses that cannot stream", state: { streamAvailable: false },
                  text: "No phone receiver: these glasses cannot stream" },
                // Glasses of no model are in hand: the Camera tab's words for its own receiver.
                { tag: "nothing paired", state: { streamNeedsPair: true },
                  text: "No glasses paired: no phone receiver" },
            ]
        }
        function test_phoneReceiverRow(data) {
            fake.reset(data.state)
            fake.layOut(screen)
            verify(item("phoneReceiverRow").visible)
            compare(item("phoneReceiverText").text, data.text)
        }

        function test_addressEditsGoToTheModelAtOnce() {
            resetServerMode({ streamUrl: "" })
            fake.layOut(screen)
            mouseClick(item("streamUrlField"))
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_B)
            compare(fake.calls.map(function (c) { return c.name + " " + c.argument }),
                    ["setStreamUrl a", "setStreamUrl ab"])
        }

        function test_frameRateControl_data() {
            return [
                { tag: "at 1", fps: 1, active: false, minus: false, plus: true, opacity: 1 },
                { tag: "at 24", fps: 24, active: false, minus: true, plus: false, opacity: 1 },
                { tag: "streaming", fps: 15, active: true, minus: false, plus: false, opacity: 0.62 },
            ]
        }
        function test_frameRateControl(data) {
            fake.reset({ streamFps: data.fps, streamActive: data.active })
            fake.layOut(screen)
            compare(item("fpsValue").text, data.fps + " fps")
            compare(item("fpsMinus").enabled, data.minus)
            compare(item("fpsPlus").enabled, data.plus)
            compare(item("fpsControl").opacity, data.opacity)
            compare(item("fpsReadOnlyNote").visible, data.active)
            // A locked slider looks locked, as its step buttons do; green only where a tap moves it.
            compare(item("fpsSliderFill").color, data.active ? Qt.color("#9DA29A") : Qt.color("#34C759"))
            mouseClick(item("fpsMinus"))
            mouseClick(item("fpsPlus"))
            mouseClick(item("fpsSlider"), item("fpsSlider").width - 1, item("fpsSlider").height / 2)
            var expected = []
            if (data.minus)
                expected.push(data.fps - 1)
            if (data.plus)
                expected.push(data.fps + 1)
            if (!data.active)
                expected.push(24)
            compare(fake.calls.map(function (c) { return c.argument }), expected)
        }

        // A status longer than the card wraps inside it; a short one stays on one line.
        function test_statusStripStaysInsideTheCard() {
            var card = item("streamSdkCard")
            var status = item("streamStatusText")
            fake.streamState.streamStatus = "Stopped; the glasses did not confirm: Update the glasses software before starting a stream."
            fake.layOut(screen)
            var at = status.mapToItem(card, 0, 0)
            verify(at.x >= 0 && at.x + status.width <= card.width, "from " + at.x + " wide " + status.width)
            verify(status.lineCount > 1)
            fake.streamState.streamStatus = "Stopped"
            fake.layOut(screen)
            compare(status.lineCount, 1)
        }

        function test_configCardAndCopy() {
            fake.reset({ resolvedConfigSummary: "RTMP", resolvedConfigRows: [{ label: "Transport", value: "RTMP" }],
                         sdkCall: "let streamId" })
            fake.layOut(screen)
            compare(item("configSummary").text, "RTMP")
            verify(!item("configRows").visible)
            compare(item("configToggle").text, "Show")
            mouseClick(item("configHeader"))
            verify(item("configRows").visible)
            compare(item("configToggle").text, "Hide")
            compare(item("configRowValue").text, "RTMP")
            mouseClick(item("copyButton"))
            compare(fake.calls, [{ name: "copyText", argument: "let streamId" }])
        }
    }
}
