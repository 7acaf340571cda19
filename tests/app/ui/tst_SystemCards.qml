import QtQuick
import QtTest
import Vorlen.Example

// The System tab's hotspot, Wi-Fi debugging, microphone, inputs and LED cards.
Item {
    id: root
    width: 390
    height: 2600

    FakeModel { id: fake }
    SystemScreen { id: screen; anchors.fill: parent; model: fake }

    TestCase {
        name: "SystemCards"
        when: windowShown

        readonly property color green: "#34C759"
        readonly property color muted: "#6B7268"
        readonly property color mutedSoft: "#9DA29A"
        readonly property color red: "#FF3B30"
        readonly property color greenInk: "#0E2C1A"
        readonly property color ink: "#0E1A14"

        function init() { set({}) }
        function set(state) {
            fake.reset(state)
            fake.layOut(screen)
            fake.calls = []
            switchesSettle(screen)
        }
        // The moment after the last test's change of each switch has passed.
        function switchesSettle(it) {
            if (it.taps) {
                it.taps.settled = true
                it.taps.lastTap = it.taps.lastMadeAt = it.taps.changedAt = -1e15
            }
            for (var i = 0; i < it.children.length; ++i)
                switchesSettle(it.children[i])
        }
        function item(name) { return findChild(screen, name) }
        function shown(name) {
            var found = item(name)
            for (var it = found; it && it !== screen; it = it.parent)
                if (!it.visible)
                    return false
            return found !== null
        }
        function callNames() { return fake.calls.map(function (c) { return c.name }) }
        function clickAll(names) {
            for (var i = 0; i < names.length; ++i)
                mouseClick(item(names[i]))
        }
        // A chip's colours tell whether it is enabled; it is dimmed, connected or not, wherever no tap can bring it on:
        // without glasses, or on glasses that lack what its card switches.
        function chipLook(name) {
            var chip = item(name)
            var title = findChild(chip, "chipTitle")
            return { enabled: chip.enabled, opacity: chip.opacity,
                     text: title.color === Qt.color("#248A3D") ? "greenDeep" : title.color === muted ? "muted" : "other" }
        }
        function fuzzyAlpha(c, a) { fuzzyCompare(c.a, a, 0.01) }

        readonly property var hotspotChips: ["chipOpen", "chipJoinHelp", "chipCopyUrl", "chipCopyPwd"]
        readonly property var enabledHotspot: ({
            glassesConnected: true, hotspotEnabled: true, hotspotSubtitle: "GL-7 \u00B7 192.168.43.1",
            galleryUrlPresent: true, galleryUrlLine: "http://192.168.43.1:8089", galleryJoinLinePresent: true,
            galleryJoinLine: "Join Wi-Fi GL-7 \u00B7 password pw-1"
        })

        function test_hotspotCard_data() {
            return [
                { tag: "no glasses", state: {}, subtitleColor: muted, toggleOpacity: 0.45, knobRight: false,
                  knobColor: mutedSoft, urlColor: muted, joinLine: false, chips: false, chipOpacity: 0.45 },
                { tag: "enabled hotspot", state: enabledHotspot, subtitleColor: green, toggleOpacity: 1,
                  knobRight: true, knobColor: green, urlColor: green, joinLine: true, chips: true, chipOpacity: 1 },
                { tag: "hotspot reported disabled", state: { glassesConnected: true, hotspotSubtitle: "disabled" },
                  subtitleColor: muted, toggleOpacity: 1, knobRight: false, knobColor: mutedSoft, urlColor: muted,
                  joinLine: false, chips: false, chipOpacity: 1 },
                { tag: "glasses without a hotspot",
                  state: { glassesConnected: true, hotspotAvailable: false,
                           hotspotSubtitle: "no hotspot on these glasses" },
                  subtitleColor: muted, toggleOpacity: 0.45, knobRight: false, knobColor: mutedSoft, urlColor: muted,
                  joinLine: false, chips: false, chipOpacity: 0.45,
                  explanation: "These glasses have no hotspot: the hotspot switch needs Vorlen Live glasses." },
                // Saved glasses without a hotspot, after a Disconnect: nothing is more usable than while connected.
                { tag: "glasses without a hotspot, away",
                  state: { hotspotAvailable: false, hotspotSubtitle: "no hotspot on these glasses" },
                  subtitleColor: muted, toggleOpacity: 0.45, knobRight: false, knobColor: mutedSoft, urlColor: muted,
                  joinLine: false, chips: false, chipOpacity: 0.45,
                  explanation: "These glasses have no hotspot: the hotspot switch needs Vorlen Live glasses." }
            ]
        }
        function test_hotspotCard(data) {
            set(data.state)
            compare(item("hotspotSubtitle").color, data.subtitleColor)
            compare(item("hotspotToggle").opacity, data.toggleOpacity)
            compare(item("hotspotToggle").enabled, data.toggleOpacity === 1)
            compare(shown("hotspotExplanation"), data.explanation !== undefined)
            if (data.explanation !== undefined)
                compare(item("hotspotExplanation").text, data.explanation)
            var knob = item("hotspotKnob")
            compare(knob.x, data.knobRight ? 38 - 18 - 2 : 2)
            compare(knob.color, data.knobColor)
            compare(item("galleryUrlLine").color, data.urlColor)
            compare(shown("galleryJoinLine"), data.joinLine)
            for (var i = 0; i < hotspotChips.length; ++i)
                compare(chipLook(hotspotChips[i]),
                        { enabled: data.chips, opacity: data.chipOpacity, text: data.chips ? "greenDeep" : "muted" },
                        hotspotChips[i])
            clickAll(["hotspotToggle"].concat(hotspotChips))
            var chipCalls = data.chips ? ["openGalleryServer", "openWifiSettings", "copyGalleryServerUrl",
                                          "copyGalleryHotspotPassword"] : []
            compare(callNames(), (data.toggleOpacity === 1 ? ["toggleHotspot"] : []).concat(chipCalls))
        }

        function test_galleryStatusColourFollowsReachability_data() {
            return [{ tag: "no result", reachability: "", color: muted },
                    { tag: "reachable", reachability: "reachable", color: green },
                    { tag: "unreachable", reachability: "unreachable", color: red }]
        }
        function test_galleryStatusColourFollowsReachability(data) {
            var state = Object.assign({}, enabledHotspot)
            state.galleryStatusLine = "Hotspot password copied"
            state.galleryServerReachability = data.reachability
            set(state)
            compare(item("galleryStatus").text, "Hotspot password copied")
            compare(item("galleryStatus").color, data.color)
        }

        // The gallery line of glasses without a gallery server takes two lines at the app's width and at the wider
        // ones its window can take: it breaks between words, as a reader would, and shows whole. The lines expected
        // are laid out word by word in the line's font.
        TextMetrics { id: metrics }
        function advance(text, font) {
            metrics.font = font
            metrics.text = text
            return metrics.advanceWidth
        }
        function wordLines(text, font, width) {
            var lines = [], words = text.split(" ")
            for (var i = 0; i < words.length; ++i) {
                var longer = i ? lines[lines.length - 1] + " " + words[i] : ""
                if (i && advance(longer, font) <= width)
                    lines[lines.length - 1] = longer
                else
                    lines.push(words[i])
            }
            return lines
        }
        function test_galleryLineBreaksBetweenWords() {
            var words = "No gallery server: it runs on the hotspot of Vorlen Live glasses"
            set({ glassesConnected: true, hotspotAvailable: false, hotspotSubtitle: "no hotspot on these glasses",
                  galleryUrlLine: words })
            var line = item("galleryUrlLine")
            var wrapped = 0
            try {
                for (var width = 390; width <= 600; width += 5) {
                    root.width = width
                    fake.layOut(screen)
                    var lines = wordLines(words, line.font, line.width)
                    var why = width + ": " + JSON.stringify(lines)
                    if (width === 390)
                        compare(lines.length, 2, why)
                    if (lines.length < 2)
                        break
                    ++wrapped
                    compare(line.lineCount, lines.length, why)
                    verify(!line.truncated, why)
                    // A break inside a word fills a line past its last whole word.
                    var widest = 0
                    for (var i = 0; i < lines.length; ++i)
                        widest = Math.max(widest, advance(lines[i], line.font))
                    fuzzyCompare(line.contentWidth, widest, 1, why)
                }
            } finally {
                root.width = 390
                fake.layOut(screen)
            }
            verify(wrapped > 5, "the line wraps at " + wrapped + " widths only")
        }

        function test_hotspotToggleMovesOnlyWithTheReport() {
            set({ glassesConnected: true })
            mouseClick(item("hotspotToggle"))
            compare(callNames(), ["toggleHotspot"])
            compare(item("hotspotKnob").x, 2, "the tap alone does not move the knob")
            fake.systemState.hotspotEnabled = true
            compare(item("hotspotKnob").x, 18)
            set({})
            mouseClick(item("hotspotToggle"))
            compare(fake.calls, [], "no toggle without glasses")
        }

        // The glasses answer a switch at once and it moves under the pointer: the second click of a double click was
        // meant for the switch as it was and asks nothing. Once the moment has passed a click is the switch's as shown.
        function test_aSecondClickAfterTheSwitchMovedAsksNothing_data() {
            var singleTapOff = function () {
                var rows = fake.systemState.touchSwitches.slice()
                rows[0] = Object.assign({}, rows[0], { on: false })
                fake.systemState.touchSwitches = rows
            }
            return [
                { tag: "hotspot", state: { glassesConnected: true }, owner: "hotspotToggle",
                  moves: function () { fake.systemState.hotspotEnabled = true },
                  first: "toggleHotspot", later: "toggleHotspot" },
                { tag: "touchpad default action", state: { glassesConnected: true, touchSwitchesEnabled: true },
                  inside: "gesture_single_tap", owner: "gestureSwitchTrack", moves: singleTapOff,
                  first: "setTouchGestureDefaultBehaviorEnabled:single_tap=false",
                  later: "setTouchGestureDefaultBehaviorEnabled:single_tap=true" }
            ]
        }
        function test_aSecondClickAfterTheSwitchMovedAsksNothing(data) {
            set(data.state)
            var asked = function () {
                return fake.calls.map(function (c) {
                    return c.argument && c.argument.gesture !== undefined
                        ? c.name + ":" + c.argument.gesture + "=" + c.argument.enabled : c.name
                })
            }
            var target = data.inside ? findChild(item(data.inside), data.owner) : item(data.owner)
            mouseClick(target)
            data.moves()
            mouseClick(target)
            compare(asked(), [data.first])
            // The moment has passed.
            switchesSettle(screen)
            mouseClick(target)
            compare(asked(), [data.first, data.later])
        }

        function test_wifiAdbChips_data() {
            return [
                { tag: "no glasses", state: {}, enabled: false, statusColor: muted, chipOpacity: 0.45 },
                { tag: "connected", state: { glassesConnected: true }, enabled: true, statusColor: muted,
                  chipOpacity: 1 },
                // Off only while the switch runs: the colours say so, undimmed.
                { tag: "enable running", state: { glassesConnected: true, activeAction: "Enable Wi-Fi ADB",
                                                  wifiAdbBusy: true }, enabled: false, statusColor: muted,
                  chipOpacity: 1 },
                { tag: "disable running, believed on",
                  state: { glassesConnected: true, activeAction: "Disable Wi-Fi ADB", wifiAdbBusy: true,
                           wifiAdbEnabled: true }, enabled: false, statusColor: green, chipOpacity: 1 },
                { tag: "another action", state: { glassesConnected: true, activeAction: "Scan Wi-Fi",
                                                  wifiAdbEnabled: true }, enabled: true, statusColor: green,
                  chipOpacity: 1 },
                { tag: "glasses without Wi-Fi ADB", state: { glassesConnected: true, wifiAdbAvailable: false },
                  enabled: false, statusColor: muted, chipOpacity: 0.45,
                  note: "These glasses have no Wi-Fi ADB: wireless debugging needs Vorlen Live glasses." },
                { tag: "glasses without Wi-Fi ADB, away", state: { wifiAdbAvailable: false },
                  enabled: false, statusColor: muted, chipOpacity: 0.45,
                  note: "These glasses have no Wi-Fi ADB: wireless debugging needs Vorlen Live glasses." },
                // A tap could only fail: the chips are off beside the one reason, connected or not.
                { tag: "kit without Wi-Fi ADB",
                  state: { glassesConnected: true, wifiAdbAvailable: false,
                           wifiAdbUnavailableReason: "This kit has no Wi-Fi ADB." },
                  enabled: false, statusColor: muted, chipOpacity: 0.45, note: "This kit has no Wi-Fi ADB." },
                { tag: "kit without Wi-Fi ADB, away",
                  state: { wifiAdbAvailable: false, wifiAdbUnavailableReason: "This kit has no Wi-Fi ADB." },
                  enabled: false, statusColor: muted, chipOpacity: 0.45, note: "This kit has no Wi-Fi ADB." }
            ]
        }
        function test_wifiAdbChips(data) {
            set(data.state)
            compare(item("wifiAdbStatus").color, data.statusColor)
            var adbChips = ["chipAdbEnable", "chipAdbDisable"]
            for (var i = 0; i < adbChips.length; ++i)
                compare(chipLook(adbChips[i]), { enabled: data.enabled, opacity: data.chipOpacity,
                                                 text: data.enabled ? "greenDeep" : "muted" }, adbChips[i])
            compare(item("wifiAdbNote").text, data.note || "Vorlen Live only \u00B7 watch Console if nothing changes")
            clickAll(["chipAdbEnable", "chipAdbDisable"])
            compare(fake.calls, data.enabled ? [{ name: "setWifiAdbState", argument: true },
                                                { name: "setWifiAdbState", argument: false }] : [])
        }

        function test_wifiAdbFailureShowsOnTheCard() {
            set({ glassesConnected: true })
            verify(!item("wifiAdbFailureRow").visible)
            set({ glassesConnected: true, wifiAdbFailure: "Enable Wi-Fi ADB failed: unavailable in this SDK build" })
            verify(item("wifiAdbFailureRow").visible)
            compare(item("wifiAdbFailure").text, "Enable Wi-Fi ADB failed: unavailable in this SDK build")
            compare(item("wifiAdbFailure").color, red)
        }

        // Record, play and the voice-activity toggle, by the microphone's situation.
        function micLook() {
            var rec = item("micRecordButton"), play = item("micPlayButton"), vad = item("vadToggle")
            return { record: rec.systemName + (rec.enabled ? "" : " off") + (rec.active ? " active" : ""),
                     play: play.systemName + (play.enabled ? "" : " off") + (play.active ? " active" : ""),
                     vad: vad.enabled, card: item("microphoneCard").opacity,
                     statusGreen: item("micStatus").color === green,
                     settings: item("bluetoothSettingsButton").enabled, playReason: shown("micPlayUnavailableReason") }
        }
        function test_microphoneSituations_data() {
            return [
                { tag: "no glasses", state: {},
                  look: { record: "record.circle.fill off", play: "play.fill off", vad: false, card: 0.55,
                          statusGreen: false, settings: true, playReason: false } },
                { tag: "connected", state: { glassesConnected: true },
                  look: { record: "record.circle.fill", play: "play.fill off", vad: true, card: 1, statusGreen: false,
                          settings: true, playReason: false } },
                { tag: "recording", state: { glassesConnected: true, micRecording: true },
                  look: { record: "stop.fill active", play: "play.fill off", vad: true, card: 1, statusGreen: true,
                          settings: true, playReason: false } },
                { tag: "kept recording, no glasses", state: { micPlayEnabled: true },
                  look: { record: "record.circle.fill off", play: "play.fill", vad: false, card: 0.55,
                          statusGreen: false, settings: true, playReason: false } },
                { tag: "playing", state: { glassesConnected: true, micPlayEnabled: true, micPlaying: true },
                  look: { record: "record.circle.fill", play: "stop.fill active", vad: true, card: 1, statusGreen: true,
                          settings: true, playReason: false } },
                { tag: "glasses without a microphone", state: { glassesConnected: true, microphoneAvailable: false },
                  look: { record: "record.circle.fill off", play: "play.fill off", vad: true, card: 1,
                          statusGreen: false, settings: false, playReason: false } },
                { tag: "no audio output", state: { glassesConnected: true,
                                                   micPlayUnavailableReason: "No audio output is available." },
                  look: { record: "record.circle.fill", play: "play.fill off", vad: true, card: 1, statusGreen: false,
                          settings: true, playReason: true } }
            ]
        }
        // The user comes to the situation with Record and Play settled: the last case's taps and this case's change
        // of their titles are long past, so that a tap here is a tap of its own, not the second of a double tap.
        function micButtonsSettle() {
            for (const name of ["micRecordButton", "micPlayButton"]) {
                var guard = findChild(item(name), "secondTapGuard")
                guard.settled = true
                guard.lastTap = guard.lastMadeAt = guard.changedAt = -1e15
            }
        }
        function test_microphoneSituations(data) {
            set(data.state)
            micButtonsSettle()
            compare(micLook(), data.look)
            compare(item("micPlayButton").opacity, data.look.play.indexOf(" off") >= 0 ? 0.42 : 1)
            compare(item("vadToggle").opacity, data.look.vad ? 1 : 0.42)
            clickAll(["micRecordButton", "micPlayButton", "bluetoothSettingsButton"])
            var expected = []
            if (data.look.record.indexOf(" off") < 0)
                expected.push("toggleMic")
            if (data.look.play.indexOf(" off") < 0)
                expected.push("playMicRecording")
            if (data.look.settings)
                expected.push("openBluetoothSettings")
            compare(callNames(), expected)
            compare(item("bluetoothSettingsButton").opacity, data.look.settings ? 1 : 0.42)
        }

        function test_voiceActivityToggleAsksForTheOpposite() {
            set({ glassesConnected: true })
            compare(findChild(item("vadToggle"), "vadLabel").text, "VAD off")
            mouseClick(item("vadToggle"))
            fake.systemState.voiceActivityDetectionEnabled = true
            compare(findChild(item("vadToggle"), "vadLabel").text, "VAD on")
            mouseClick(item("vadToggle"))
            compare(fake.calls, [{ name: "setVoiceActivityDetectionEnabled", argument: true },
                                 { name: "setVoiceActivityDetectionEnabled", argument: false }])
        }

        // Glasses that detect no speech: the row says so in the muted colour and the switch asks nothing.
        function test_speechRowOfGlassesWithoutSpeechDetection() {
            set({ glassesConnected: true, speechDetectionAvailable: false, voiceActivityDetectionEnabled: true })
            compare(item("speakingLabel").text, "not detected by these glasses")
            compare(item("speakingLabel").color, muted)
            compare(item("speakingDot").color, muted)
            compare(findChild(item("vadToggle"), "vadLabel").text, "No VAD")
            verify(!item("vadToggle").enabled)
            mouseClick(item("vadToggle"))
            compare(fake.calls, [])
            set({ glassesConnected: true, speechDetectionAvailable: true, voiceActivityDetectionEnabled: true,
                  micRecording: true })
            compare(item("speakingLabel").text, "Not speaking")
            compare(findChild(item("vadToggle"), "vadLabel").text, "VAD on")
            // Away, the same glasses still detect none.
            set({ glassesConnected: false, speechDetectionAvailable: false, voiceActivityDetectionEnabled: false })
            compare(item("speakingLabel").text, "not detected by these glasses")
            compare(findChild(item("vadToggle"), "vadLabel").text, "No VAD")
        }

        function test_speakingRowAndHint() {
            var listening = { glassesConnected: true, voiceActivityDetectionEnabled: true, micRecording: true }
            set(listening)
            compare(item("speakingLabel").text, "Not speaking")
            compare(item("speakingDot").color, red)
            verify(!shown("micPlaybackHint"))
            set(Object.assign({ speaking: true, micPlaybackHintPresent: true, micPlaybackHint: "Select the glasses." },
                              listening))
            compare(item("speakingLabel").text, "Speaking")
            compare(item("speakingDot").color, green)
            verify(shown("micPlaybackHint"))
            compare(item("micPlaybackHint").color, red)
        }

        // The glasses listen for speech only with their detection on and their microphone recording, and only while
        // connected: otherwise the row says it is off and claims no speech, whatever was last reported.
        function test_speechRowWhileTheGlassesDoNotListen_data() {
            return [
                { tag: "no glasses", state: { voiceActivityDetectionEnabled: true, micRecording: true, speaking: true } },
                { tag: "detection off", state: { glassesConnected: true, micRecording: true, speaking: true } },
                { tag: "microphone off", state: { glassesConnected: true, voiceActivityDetectionEnabled: true,
                                                  speaking: true } },
            ]
        }
        function test_speechRowWhileTheGlassesDoNotListen(data) {
            set(data.state)
            compare(item("speakingLabel").text, "off")
            compare(item("speakingLabel").color, muted)
            compare(item("speakingDot").color, muted)
        }

        // Green only while the glasses are connected: away, the pill is grey, as the other cards' off states are.
        function test_inputsBadge_data() {
            return [{ tag: "no glasses", state: {}, word: "OFF", dot: mutedSoft, text: muted, pill: ink },
                    { tag: "connected", state: { glassesConnected: true }, word: "LIVE", dot: green,
                      text: Qt.color("#248A3D"), pill: green }]
        }
        function test_inputsBadge(data) {
            set(data.state)
            compare(item("inputsBadgeText").text, data.word)
            compare(item("inputsBadgeText").color, data.text)
            compare(item("inputsBadgeDot").color, data.dot)
            var fill = item("inputsBadge").color
            var edge = item("inputsBadge").border.color
            compare(Qt.rgba(fill.r, fill.g, fill.b, 1), data.pill)
            compare(Qt.rgba(edge.r, edge.g, edge.b, 1), data.pill)
        }

        function test_inputChipsShareTheRow() {
            var row = item("inputChips")
            compare(findChild(row, "inputChipPrefix").text, "--")
            compare(findChild(row, "inputChipLabel").text, "waiting")
            compare(item("inputChip_waiting").width, row.width)
            set({ inputChips: [{ id: "0-tap", age: "1s", label: "tap" }, { id: "1-tap", age: "2s", label: "tap" },
                               { id: "2-long", age: "3s", label: "long" }] })
            var widths = ["inputChip_0-tap", "inputChip_1-tap", "inputChip_2-long"].map(function (n) {
                return item(n).width
            })
            compare(widths[0], widths[1])
            compare(widths[1], widths[2])
            fuzzyCompare(widths[0] * 3 + 16, row.width, 0.5)
        }

        // A chip without a rank shows its words alone, across the row.
        function test_inputChipWithoutRank() {
            set({ inputChips: [{ id: "away", age: "", label: "no glasses connected" }] })
            var chip = item("inputChip_away")
            verify(!findChild(chip, "inputChipPrefix").visible)
            compare(findChild(chip, "inputChipLabel").text, "no glasses connected")
            compare(findChild(chip, "inputChipLabel").width, chip.width - 20)
        }

        function test_galleryModeChips_data() {
            return [{ tag: "no glasses", state: {}, opacity: 0.45, calls: [] },
                    { tag: "off", state: { glassesConnected: true }, opacity: 1, calls: [true, false] },
                    { tag: "on", state: { glassesConnected: true, galleryModeEnabled: true }, opacity: 1,
                      calls: [true, false] },
                    // Neither choice is theirs, whatever the last report said: said before any tap, and asked never.
                    { tag: "glasses without gallery mode",
                      state: { glassesConnected: true, galleryModeAvailable: false, galleryModeEnabled: true },
                      opacity: 0.45, calls: [], available: false,
                      explanation: "These glasses have no gallery mode: saving media in gallery mode needs "
                                   + "Vorlen Live glasses." }]
        }
        function test_galleryModeChips(data) {
            set(data.state)
            var available = data.available !== false
            var on = data.state.galleryModeEnabled === true
            compare(item("galleryModeSave").active, on && available)
            compare(item("galleryModeReport").active, !on && available)
            compare(item("galleryModeSave").opacity, data.opacity)
            compare(item("galleryModeReport").opacity, data.opacity)
            compare(item("galleryModeExplanation").text,
                    data.explanation || (on ? "On: the glasses button saves photos/videos locally."
                                            : "Off: button and touch events are reported to the phone."))
            clickAll(["galleryModeSave", "galleryModeReport"])
            compare(fake.calls.map(function (c) { return c.argument }), data.calls, "the active chip sends again")
        }

        // Until the glasses acknowledge the choice sent on connecting, the card says it is on its way.
        function test_galleryModeUnconfirmedLine() {
            set({ glassesConnected: true, galleryModeUnconfirmed: true })
            verify(shown("galleryModeUnconfirmed"))
            compare(item("galleryModeUnconfirmed").text, "Sending this choice to the glasses\u2026")
            set({ glassesConnected: true, galleryModeUnconfirmed: false })
            verify(!shown("galleryModeUnconfirmed"))
        }

        function test_gestureSwitches() {
            set({ glassesConnected: true, touchSwitchesEnabled: true })
            var names = ["single_tap", "double_tap", "triple_tap", "long_press", "forward_swipe", "backward_swipe",
                         "up_swipe", "down_swipe"]
            for (var i = 0; i < names.length; ++i)
                verify(item("gesture_" + names[i]).on, "a gesture without an entry shows on")
            var tap = item("gesture_single_tap")
            mouseClick(findChild(tap, "gestureSwitchTrack"))
            compare(fake.calls, [{ name: "setTouchGestureDefaultBehaviorEnabled",
                                   argument: { gesture: "single_tap", enabled: false } }])
            verify(tap.on, "the switch shows the stored value until the glasses answer")

            // A pending change, other glasses or none: the bridge turns the flag off and every switch rests.
            fake.systemState.touchSwitchesEnabled = false
            fake.calls = []
            for (i = 0; i < names.length; ++i) {
                verify(!item("gesture_" + names[i]).enabled, names[i])
                mouseClick(findChild(item("gesture_" + names[i]), "gestureSwitchTrack"))
            }
            compare(fake.calls, [])
        }

        function test_ledControlsWithoutGlasses() {
            var tabs = ["ledTabOff", "ledTabSolid", "ledTabPulse", "ledTabBlink"]
            var chips = ["ledChip_red", "ledChip_green", "ledChip_blue", "ledChip_orange", "ledChip_white"]
            var all = tabs.concat(chips)
            for (var i = 0; i < all.length; ++i) {
                compare(item(all[i]).opacity, 0.45, all[i])
                verify(!item(all[i]).enabled, all[i])
            }
            clickAll(all)
            compare(fake.calls, [])
            verify(item("ledTabOff").active, "the stored pattern stays highlighted")
            verify(item("ledChip_green").active)
            compare(item("ledPillText").text, "off")

            set({ glassesConnected: true })
            clickAll(["ledTabSolid", "ledChip_orange"])
            compare(fake.calls, [{ name: "selectLedMode", argument: "Solid" },
                                 { name: "selectLedColor", argument: "orange" }])
            compare(item("ledTabSolid").opacity, 1)
        }

        // Glasses without the LED: the card says so at once and asks them nothing.
        function test_ledControlsBesideGlassesWithoutTheLed() {
            set({ glassesConnected: true, ledAvailable: false })
            var all = ["ledTabSolid", "ledTabBlink", "ledChip_red", "ledChip_white"]
            for (var i = 0; i < all.length; ++i)
                verify(!item(all[i]).enabled, all[i])
            clickAll(all)
            compare(fake.calls, [])
            compare(item("ledExplanation").text, "These glasses have no RGB LED: the LED controls need Vorlen Live glasses.")
            set({ glassesConnected: true, ledAvailable: true })
            compare(item("ledExplanation").text, "Vorlen Live RGB controls demonstrate LED color and timing patterns.")
            verify(item("ledTabSolid").enabled)
        }

        function test_ledChipOutlines() {
            set({ glassesConnected: true, ledColor: "white" })
            var white = item("ledChip_white")
            fuzzyAlpha(findChild(white, "ledSwatch").border.color, 0.16)
            var outline = findChild(white, "ledChipBackground").border.color
            compare(Qt.rgba(outline.r, outline.g, outline.b, 1), ink)
            fuzzyAlpha(outline, 0.16)
            compare(findChild(white, "ledChipBackground").color, Qt.color("white"))

            var red = item("ledChip_red")
            fuzzyAlpha(findChild(red, "ledSwatch").border.color, 0)
            fuzzyAlpha(findChild(red, "ledChipBackground").border.color, 0.05)
            fuzzyAlpha(findChild(red, "ledChipBackground").color, 0.04)

            set({ glassesConnected: true })
            outline = findChild(item("ledChip_green"), "ledChipBackground").border.color
            compare(Qt.rgba(outline.r, outline.g, outline.b, 1), green)
            fuzzyAlpha(outline, 0.42)
        }

        function test_ledPillDot_data() {
            return [{ tag: "off", mode: "Off", color: "green", dot: false, word: "off" },
                    { tag: "solid green", mode: "Solid", color: "green", dot: true, word: "on", dotColor: "#34C759" },
                    { tag: "blink white", mode: "Blink", color: "white", dot: true, word: "on", dotColor: "#FFFFFF" },
                    { tag: "pulse blue", mode: "Pulse", color: "blue", dot: true, word: "on", dotColor: "#84B5E8" }]
        }
        function test_ledPillDot(data) {
            set({ glassesConnected: true, ledMode: data.mode, ledColor: data.color })
            compare(shown("ledPillDot"), data.dot)
            compare(item("ledPillText").text, data.word)
            if (data.dot)
                compare(item("ledPillDot").color, Qt.color(data.dotColor))
            verify(item("ledTab" + data.mode).active)
        }

        // Glasses in hand without the camera glasses' features, away: each card says what they lack, as it does while
        // they are connected, and nothing there asks them anything.
        function test_cardsOfAwayGlassesWithoutCameraFeatures_data() {
            return [
                { tag: "Wi-Fi", key: "wifiScanAvailable", item: "wifiExplanation",
                  text: "These glasses have no Wi-Fi: scanning and joining need Vorlen Live glasses." },
                { tag: "hotspot", key: "hotspotAvailable", item: "hotspotExplanation",
                  text: "These glasses have no hotspot: the hotspot switch needs Vorlen Live glasses." },
                { tag: "Wi-Fi ADB", key: "wifiAdbAvailable", item: "wifiAdbNote",
                  text: "These glasses have no Wi-Fi ADB: wireless debugging needs Vorlen Live glasses.",
                  otherwise: "Vorlen Live only \u00B7 watch Console if nothing changes" },
                { tag: "gallery mode", key: "galleryModeAvailable", item: "galleryModeExplanation",
                  text: "These glasses have no gallery mode: saving media in gallery mode needs Vorlen Live glasses.",
                  otherwise: "Off: button and touch events are reported to the phone." },
                { tag: "touchpad", key: "touchSwitchesAvailable", item: "touchSwitchesExplanation",
                  text: "These glasses have no touchpad default actions: the switches need Vorlen Live glasses.",
                  otherwise: "Enable the glasses\u2019 built-in action for each gesture. Touch events still reach the app. Settings reset after disconnect or reboot. Requires Vorlen Live with supported firmware." },
                { tag: "LED", key: "ledAvailable", item: "ledExplanation",
                  text: "These glasses have no RGB LED: the LED controls need Vorlen Live glasses.",
                  otherwise: "Vorlen Live RGB controls demonstrate LED color and timing patterns." }
            ]
        }
        function test_cardsOfAwayGlassesWithoutCameraFeatures(data) {
            // Glasses in hand that have it: the card keeps its own wording.
            set({})
            if (data.otherwise !== undefined)
                compare(item(data.item).text, data.otherwise)
            else
                verify(!shown(data.item))
            var state = { glassesConnected: false }
            state[data.key] = false
            set(state)
            verify(shown(data.item))
            compare(item(data.item).text, data.text)
            clickAll(["wifiScanButton", "hotspotToggle", "chipAdbEnable", "galleryModeSave", "ledTabBlink",
                      "vadToggle"])
            compare(fake.calls, [])
        }

        // The pill's dot is the colour the glasses light, while the chips already show the one chosen next.
        function test_ledPillDotShowsTheLitColour() {
            set({ glassesConnected: true, ledMode: "Solid", ledLitColor: "blue", ledColor: "orange" })
            compare(item("ledPillDot").color, Qt.color("#84B5E8"))
            verify(item("ledChip_orange").active)
        }
    }
}
