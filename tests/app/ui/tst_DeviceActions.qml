import QtQuick
import QtTest
import Vorlen.Example

Item {
    width: 390
    height: 2400

    FakeModel { id: fake }
    DeviceScreen { id: screen; anchors.fill: parent; model: fake }

    TestCase {
        name: "DeviceActions"
        when: windowShown

        // The moment after the last test's change of the first button, and of Pair's place, has passed.
        function init() {
            fake.reset(); fake.layOut(screen)
            firstButtonSettles()
        }
        function firstButtonSettles() {
            var card = item("quickActionsCard")
            for (var taps of [card.firstTaps, card.pairSlotTaps]) {
                taps.settled = true
                taps.lastTap = taps.lastMadeAt = taps.changedAt = -1e15
            }
            card.cancelGaveWayAt = -1e15
        }
        function item(name) { return findChild(screen, name) }
        // The one of the items of that name that shows (the ring's row has a place of its own in the picker).
        function shownItem(name, from) {
            var root = from || screen
            for (var i = 0; i < root.children.length; ++i) {
                var child = root.children[i]
                if (!child.visible)
                    continue
                if (child.objectName === name)
                    return child
                var found = shownItem(name, child)
                if (found)
                    return found
            }
            return null
        }
        function shown(name) { return shownItem(name) !== null }
        function button(name) {
            var b = item(name)
            return { title: findChild(b, "buttonTitle").text, enabled: b.enabled, opacity: b.opacity }
        }
        function shownButtons() {
            var names = ["actionScan", "actionConnect", "actionDisconnect", "actionPair", "actionUnpair",
                         "actionDisplayHello", "actionClearDisplay", "actionCheckOta", "actionStartOta"]
            return names.filter(shown).map(function (n) {
                var b = button(n)
                return n + "=" + b.title + (b.enabled ? "" : " (off)")
            })
        }

        function test_fourStates_data() {
            return [
                { tag: "nothing known", state: {}, title: "Connect glasses", picker: true,
                  buttons: ["actionScan=Scan", "actionPair=Pair (off)", "actionCheckOta=Check OTA (off)",
                            "actionStartOta=Start OTA (off)"] },
                { tag: "saved, not connected", state: { paired: true }, title: "Connect glasses", picker: false,
                  buttons: ["actionConnect=Connect", "actionUnpair=Unpair", "actionCheckOta=Check OTA (off)",
                            "actionStartOta=Start OTA (off)"] },
                { tag: "saved, being paired", state: { paired: true, pairingGlasses: true }, title: "Connect glasses",
                  picker: false,
                  buttons: ["actionConnect=Connect (off)", "actionUnpair=Unpair (off)", "actionCheckOta=Check OTA (off)",
                            "actionStartOta=Start OTA (off)"] },
                { tag: "saved, being paired and looked for",
                  state: { paired: true, pairingGlasses: true, lookingForSavedGlasses: true },
                  title: "Connect glasses", picker: false,
                  buttons: ["actionConnect=Cancel", "actionUnpair=Unpair (off)", "actionCheckOta=Check OTA (off)",
                            "actionStartOta=Start OTA (off)"] },
                { tag: "connected without Wi-Fi",
                  state: { glassesConnected: true, paired: true, needsWifi: true },
                  title: "Quick actions", picker: false,
                  buttons: ["actionDisconnect=Disconnect", "actionUnpair=Unpair", "actionCheckOta=Connect Wi-Fi (off)",
                            "actionStartOta=Start OTA (off)"] },
                { tag: "saved, away with the Wi-Fi need of an update owed",
                  state: { paired: true, needsWifi: true }, title: "Connect glasses", picker: false,
                  buttons: ["actionConnect=Connect", "actionUnpair=Unpair", "actionCheckOta=Wi-Fi when back (off)",
                            "actionStartOta=Start OTA (off)"] },
                { tag: "connected display glasses on Wi-Fi, update offered",
                  state: { glassesConnected: true, glassesWifiConnected: true, paired: true, canDisplay: true,
                           canCheckOta: true, canStartOta: true },
                  title: "Quick actions", picker: false,
                  buttons: ["actionDisconnect=Disconnect", "actionUnpair=Unpair", "actionDisplayHello=Display Hello",
                            "actionClearDisplay=Clear Display", "actionCheckOta=Check OTA",
                            "actionStartOta=Start OTA"] }
            ]
        }
        function test_fourStates(data) {
            fake.reset(data.state)
            fake.layOut(screen)
            compare(item("quickActionsTitle").text, data.title)
            compare(shown("scanModelPicker"), data.picker)
            compare(shownButtons(), data.buttons)
            compare(shown("actionRow2"), data.buttons.length === 6)
            compare(item("actionScan").color, Qt.color("#0E2C1A"))
            compare(item("actionConnect").color, Qt.color("#16A34A"))
        }

        // The first button changes under the finger as a search starts and ends: a tap in the moment after the change
        // is meant for the button before it. The second of a double tap is not taken, whatever the first started and
        // the button went through; one of its own meant for Cancel still cancels. Later taps are the new button's.
        function test_aTapJustAfterTheFirstButtonChangesIsTheOneBefore_data() {
            return [
                { tag: "Connect tapped twice becomes Cancel", before: { paired: true }, tappedBefore: "actionConnect",
                  after: { paired: true, lookingForSavedGlasses: true }, early: ["connect"],
                  button: "actionConnect", action: "cancelSavedGlassesSearch" },
                { tag: "Connect tapped twice becomes Cancel, then Connect as the glasses come",
                  before: { paired: true }, tappedBefore: "actionConnect",
                  between: { paired: true, lookingForSavedGlasses: true }, after: { paired: true }, early: ["connect"],
                  button: "actionConnect", action: "connect" },
                { tag: "Connect tapped twice becomes Cancel, then Disconnect", before: { paired: true },
                  tappedBefore: "actionConnect", between: { paired: true, lookingForSavedGlasses: true },
                  after: { paired: true, glassesConnected: true }, early: ["connect"],
                  button: "actionDisconnect", action: "disconnect" },
                { tag: "Disconnect tapped twice becomes Connect", before: { paired: true, glassesConnected: true },
                  tappedBefore: "actionDisconnect", after: { paired: true }, early: ["disconnect"],
                  button: "actionConnect", action: "connect" },
                { tag: "Connect becomes Cancel, tapped once", before: { paired: true },
                  after: { paired: true, lookingForSavedGlasses: true }, early: ["cancelSavedGlassesSearch"],
                  button: "actionConnect", action: "cancelSavedGlassesSearch" },
                { tag: "Cancel becomes Connect", before: { paired: true, lookingForSavedGlasses: true },
                  after: { paired: true }, early: ["cancelSavedGlassesSearch"],
                  button: "actionConnect", action: "connect" },
                { tag: "Cancel becomes Disconnect", before: { paired: true, lookingForSavedGlasses: true },
                  after: { paired: true, glassesConnected: true }, early: ["cancelSavedGlassesSearch"],
                  button: "actionDisconnect", action: "disconnect" }
            ]
        }
        function test_aTapJustAfterTheFirstButtonChangesIsTheOneBefore(data) {
            var become = function (from, to) {
                for (var key in to)
                    fake[fake.areaOf(key) + "State"][key] = to[key]
                for (key in from)
                    if (!(key in to))
                        fake[fake.areaOf(key) + "State"][key] = false
                fake.layOut(screen)
            }
            fake.reset(data.before)
            fake.layOut(screen)
            firstButtonSettles()
            if (data.tappedBefore !== undefined)
                mouseClick(item(data.tappedBefore))
            if (data.between !== undefined) {
                become(data.before, data.between)
                become(data.between, data.after)
            } else {
                become(data.before, data.after)
            }
            compare(item(data.button).takesTaps, false)
            mouseClick(item(data.button))
            compare(fake.calls.map(function (c) { return c.name }), data.early)
            // The moment has passed.
            firstButtonSettles()
            mouseClick(item(data.button))
            compare(fake.calls.map(function (c) { return c.name }), data.early.concat([data.action]))
        }

        // Connect stays where the Cancel it replaces was, whichever line the saved glasses' row says.
        function test_connectKeepsCancelsPlace() {
            var place = function () { return item("actionConnect").mapToItem(screen, 0, 0).y }
            fake.reset({ paired: true, lookingForSavedGlasses: true,
                         savedTargetName: "S110LABC123456",
                         savedTargetDetail: "Looking for Even G2 glasses nearby..." })
            fake.layOut(screen)
            var cancelAt = place()
            fake.deviceState.lookingForSavedGlasses = false
            fake.deviceState.savedTargetDetail =
                "No Even G2 glasses were found. Check that they are switched on and nearby, then tap Connect."
            fake.layOut(screen)
            compare(place(), cancelAt)
            fake.deviceState.savedTargetDetail = "Even Realities G2 \u00b7 vorlenBluetoothSdk.connectDefault()"
            fake.layOut(screen)
            compare(place(), cancelAt)
        }

        function test_disabledButtonsAreDimmedExceptDisconnect() {
            compare(button("actionPair").opacity, 0.45)
            compare(button("actionScan").opacity, 1)
            fake.reset({ glassesConnected: true, paired: true, isDisconnecting: true })
            fake.layOut(screen)
            compare(button("actionDisconnect"), { title: "Disconnecting", enabled: false, opacity: 1 })
            fake.calls = []
            mouseClick(item("actionDisconnect"))
            compare(fake.calls, [])
        }

        function test_startPendingDisablesRowThree() {
            fake.reset({ glassesConnected: true, glassesWifiConnected: true, paired: true, otaStartPending: true })
            compare(button("actionCheckOta"), { title: "Check OTA", enabled: false, opacity: 0.45 })
            compare(button("actionStartOta"), { title: "Starting OTA...", enabled: false, opacity: 0.45 })
        }

        function test_pairFollowsTheSelection() {
            fake.deviceState.discoverySelected = true
            compare(button("actionPair"), { title: "Pair", enabled: true, opacity: 1 })
            mouseClick(item("actionPair"))
            fake.deviceState.discoverySelected = false
            mouseClick(item("actionPair"))
            compare(fake.calls.map(function (c) { return c.name }), ["pair"])
        }

        // A double tap of Pair asks once: the second tap comes before the screen hears that the choice is gone.
        // Pair takes taps again once the choice or the list changes.
        function test_pairTappedTwiceAsksOnce_data() {
            return [{ tag: "glasses", button: "actionPair", state: {} },
                    { tag: "ring", button: "actionPairRing",
                      state: { glassesConnected: true, paired: true, ringBeside: true,
                               ringScanModel: "Even Realities R1" } }]
        }
        function test_pairTappedTwiceAsksOnce(data) {
            fake.reset(data.state)
            fake.deviceState.discoverySelected = true
            fake.layOut(screen)
            mouseClick(item(data.button))
            mouseClick(item(data.button))
            compare(fake.calls.map(function (c) { return c.name }), ["pair"])
            compare(button(data.button).enabled, false)
            fake.deviceState.discoverySelected = false
            fake.deviceState.discoverySelected = true
            mouseClick(item(data.button))
            compare(fake.calls.map(function (c) { return c.name }), ["pair", "pair"])
            fake.deviceState.discoveredRows = [{ index: 0, key: "n", name: "New", detail: "", selected: true }]
            fake.layOut(screen)
            mouseClick(item(data.button))
            compare(fake.calls.map(function (c) { return c.name }), ["pair", "pair", "pair"])
        }

        function test_buttonsAskForTheirAction_data() {
            return [
                { tag: "scan", state: {}, button: "actionScan", action: "startScan" },
                { tag: "connect", state: { paired: true }, button: "actionConnect", action: "connect" },
                { tag: "unpair", state: { paired: true }, button: "actionUnpair", action: "unpair" },
                { tag: "disconnect", state: { glassesConnected: true, paired: true }, button: "actionDisconnect",
                  action: "disconnect" },
                { tag: "hello", state: { glassesConnected: true, paired: true, canDisplay: true },
                  button: "actionDisplayHello", action: "displayHello" },
                { tag: "clear", state: { glassesConnected: true, paired: true, canDisplay: true },
                  button: "actionClearDisplay", action: "clearDisplay" },
                { tag: "check", state: { glassesConnected: true, paired: true, canCheckOta: true },
                  button: "actionCheckOta", action: "checkForOtaUpdate" },
                { tag: "start", state: { glassesConnected: true, paired: true, canStartOta: true },
                  button: "actionStartOta", action: "startOtaUpdate" }
            ]
        }
        function test_buttonsAskForTheirAction(data) {
            fake.reset(data.state)
            fake.layOut(screen)
            mouseClick(item(data.button))
            compare(fake.calls.map(function (c) { return c.name }), [data.action])
        }

        function test_scanModelChips() {
            var left = item("scanChip0"), right = item("scanChip1")
            compare(findChild(left, "chipLabel").text, "Vorlen Live")
            compare(findChild(right, "chipLabel").text, "Even G2")
            verify(left.x < right.x)
            fuzzyCompare(left.width, right.width, 0.5)
            compare(findChild(left, "chipLabel").color, Qt.color("#0E2C1A"))
            compare(findChild(right, "chipLabel").color, Qt.color("#6B7268"))
            mouseClick(right)
            mouseClick(left)
            compare(fake.calls, [{ name: "selectScanModel", argument: "Even Realities G2" },
                                 { name: "selectScanModel", argument: "Vorlen Live" }])
        }

        // The chips of each run's picker, as the app lists them, at the app's width: every label whole on one line
        // inside its chip, the chips side by side on one row, never over one another or past the card.
        function test_scanModelChipsFitTheirLabels_data() {
            function chips(labels) {
                return labels.map(function (label, i) { return { model: label, label: label, active: i === 0 } })
            }
            return [
                { tag: "live", labels: ["Vorlen Live", "Even G2"] },
                { tag: "g1", labels: ["Vorlen Live", "Even G2", "Even G1"] },
                { tag: "nimo", labels: ["Vorlen Live", "Even G2", "Nimo"] },
                { tag: "ar99", labels: ["Vorlen Live", "Even G2", "AR99"] },
                { tag: "simulated", labels: ["Vorlen Live", "Even G2", "Simulated"] },
                { tag: "r1", labels: ["Vorlen Live", "Even G2", "Simulated", "R1"] }
            ].map(function (c) { return { tag: c.tag, labels: c.labels, chips: chips(c.labels) } })
        }
        function test_scanModelChipsFitTheirLabels(data) {
            fake.reset({ scanModelChips: data.chips })
            fake.layOut(screen)
            waitForRendering(screen)
            var picker = item("scanModelPicker")
            var placed = []
            for (var i = 0; i < data.labels.length; ++i) {
                var chip = item("scanChip" + i)
                var label = findChild(chip, "chipLabel")
                compare(label.text, data.labels[i])
                compare(label.lineCount, 1, data.labels[i] + " is broken over lines")
                verify(!label.truncated, data.labels[i] + " is cut")
                var inChip = label.mapToItem(chip, 0, 0)
                verify(inChip.x >= 0 && inChip.x + label.width <= chip.width,
                       data.labels[i] + " (" + label.width + ") overflows its chip (" + chip.width + ")")
                verify(label.width >= label.implicitWidth - 0.5, data.labels[i] + " is squeezed")
                var at = chip.mapToItem(picker, 0, 0)
                verify(at.x >= 0 && at.x + chip.width <= picker.width + 0.5, data.labels[i] + " leaves the card")
                if (placed.length > 0)
                    compare(at.y, placed[0].y, data.labels[i] + " goes on to a further line")
                for (var j = 0; j < placed.length; ++j)
                    verify(at.y !== placed[j].y || at.x >= placed[j].x + placed[j].width || at.x + chip.width <= placed[j].x,
                           data.labels[i] + " lies over another chip")
                placed.push({ x: at.x, y: at.y, width: chip.width })
            }
        }

        function rows() {
            var column = item("discoveredRows")
            var out = []
            for (var i = 0; i < column.children.length; ++i)
                if (column.children[i].objectName === "discoveredRow")
                    out.push(column.children[i])
            return out
        }

        function test_targetPickerCases_data() {
            var found = [{ index: 0, key: "a", name: "Vorlen Live 1", detail: "Vorlen Live \u00B7 -62 dBm", selected: false }]
            return [
                { tag: "connected", state: { glassesConnected: true, paired: true, deviceLabel: "Sim",
                                             discoveredCount: 1, discoveredRows: found },
                  title: "Connected device", count: false, body: "connectedTargetRow", name: "Sim",
                  detail: "Active BLE connection" },
                { tag: "saved", state: { paired: true, savedTargetName: "My G2", discoveredCount: 1,
                                         savedTargetDetail: "Even Realities G2 \u00B7 vorlenBluetoothSdk.connectDefault()",
                                         discoveredRows: found },
                  title: "Paired glasses", count: false, body: "savedTargetRow", name: "My G2",
                  detail: "Even Realities G2 \u00B7 vorlenBluetoothSdk.connectDefault()" },
                { tag: "nothing yet", state: {}, title: "Choose glasses", count: false, body: "scanRequiredRow",
                  name: "Scan required", detail: "Nothing paired yet. Scan, choose glasses, then Pair." },
                { tag: "hint", state: { scanHintPresent: true, scanHint: "Another phone holds them." },
                  title: "Choose glasses", count: false, body: "scanHintBlock" },
                { tag: "hint while scanning", state: { scanning: true, scanHintPresent: true, scanHint: "Another phone holds them." },
                  title: "Choose glasses", count: false, body: "scanHintBlock" },
                { tag: "scanning", state: { scanning: true, scanningLabel: "Scanning for Even G2..." },
                  title: "Choose glasses", count: false, body: "scanningRow", name: "Scanning for Even G2...",
                  detail: "Glasses found nearby are listed here as the scan finds them." },
                { tag: "found", state: { discoveredCount: 1, discoveredRows: found }, title: "Choose glasses",
                  count: true, body: "discoveredRows" }
            ]
        }
        function test_targetPickerCases(data) {
            fake.reset(data.state)
            fake.layOut(screen)
            compare(item("targetPickerTitle").text, data.title)
            compare(shown("targetPickerCount"), data.count)
            var bodies = ["connectedTargetRow", "savedTargetRow", "scanHintBlock", "scanningRow", "scanRequiredRow",
                          "discoveredRows"]
            compare(bodies.filter(shown), [data.body])
            if (data.name !== undefined) {
                var row = item(data.body)
                compare([findChild(row, "rowName").text, findChild(row, "rowDetail").text], [data.name, data.detail])
                compare(findChild(row, "rowCheckmark").visible, data.body !== "scanRequiredRow" && data.body !== "scanningRow")
                verify(!row.enabled)
                mouseClick(row)
                compare(fake.calls, [])
            }
        }

        function test_discoveredRowsInOrderAndSelectable() {
            fake.reset({ discoveredCount: 3, discoveredRows: [
                { index: 0, key: "x", name: "B", detail: "Even G2", selected: true },
                { index: 1, key: "y", name: "A", detail: "Even G2 \u00B7 -40 dBm", selected: false },
                { index: 2, key: "x", name: "B", detail: "Even G2", selected: true }
            ]})
            fake.layOut(screen)
            compare(item("targetPickerCount").text, "3 found")
            var list = rows()
            compare(list.map(function (r) { return findChild(r, "rowName").text }), ["B", "A", "B"])
            compare(list.map(function (r) { return r.selected }), [true, false, true])
            compare(list.map(function (r) { return findChild(r, "rowCheckmark").visible }), [true, false, true])
            mouseClick(list[1])
            compare(fake.calls, [{ name: "selectDiscoveredDevice", argument: { index: 1, key: "y" } }])
        }

        // A ring around connected glasses is scanned for, chosen and paired in a block of its own; the glasses' own
        // scan, picker and pair stay hidden.
        function test_ringPairsBesideConnectedGlasses() {
            var found = [{ index: 0, key: "r", name: "7F3A", detail: "Even Realities R1", selected: false }]
            fake.reset({ glassesConnected: true, paired: true, ringBeside: true, ringScanModel: "Even Realities R1",
                         discoveredCount: 1, discoveredRows: found })
            fake.layOut(screen)
            verify(shown("ringBesideBlock"))
            verify(!shown("scanModelPicker"))
            compare(shownButtons(), ["actionDisconnect=Disconnect", "actionUnpair=Unpair",
                                     "actionCheckOta=Check OTA (off)", "actionStartOta=Start OTA (off)"])
            compare(button("actionScanRing"), { title: "Scan ring", enabled: true, opacity: 1 })
            compare(button("actionPairRing"), { title: "Pair ring", enabled: false, opacity: 0.45 })
            var row = findChild(item("ringBesideBlock"), "discoveredRow")
            compare(findChild(row, "rowName").text, "7F3A")
            mouseClick(item("actionPairRing"))
            mouseClick(item("actionScanRing"))
            mouseClick(row)
            fake.deviceState.discoverySelected = true
            mouseClick(item("actionPairRing"))
            compare(fake.calls, [{ name: "selectScanModel", argument: "Even Realities R1" },
                                 { name: "startScan", argument: null },
                                 { name: "selectDiscoveredDevice", argument: { index: 0, key: "r" } },
                                 { name: "pair", argument: null }])
        }

        // The ring block's line says what the snapshot says (the scan's time left, how it ended) in one line that
        // keeps its room: the line coming or going moves none of the buttons below it.
        function test_ringScanLineKeepsItsRoom_data() {
            var ringRow = function (i) {
                return { index: i, key: "r" + i, name: "R" + i, detail: "R1", selected: false }
            }
            return [
                { tag: "none listed yet", rows: [], line: "Scanning for R1... (0:07 left)" },
                { tag: "one listed", rows: [ringRow(0)], line: "1 found \u00b7 scanning (0:07 left)" },
                { tag: "two listed", rows: [ringRow(0), ringRow(1)], line: "2 found \u00b7 scanning (0:03 left)" },
                { tag: "ended, only the connected ring", rows: [], whole: true,
                  line: "No other R1 found: only the connected 7F3A answered" },
                { tag: "ended, a long word", rows: [],
                  line: "No other R1 found: only the connected 7F3A answered, and a few words more than a line holds" },
                { tag: "scan over", rows: [ringRow(0)], line: "" }
            ]
        }
        function test_ringScanLineKeepsItsRoom(data) {
            var state = { glassesConnected: true, paired: true, ringBeside: true, ringScanModel: "R1",
                          discoveredCount: data.rows.length, discoveredRows: data.rows, ringScanLine: "" }
            fake.reset(state)
            fake.layOut(screen)
            var at = function (name) { return item(name).mapToItem(screen, 0, 0).y }
            var scanAt = at("actionScanRing")
            var unpairAt = at("actionUnpair")
            state.ringScanLine = data.line
            fake.reset(state)
            fake.layOut(screen)
            verify(shown("ringScanningLine"))
            compare(item("ringScanningLine").text, data.line === "" ? " " : data.line)
            // At the window's 390 points the scan's own end reads whole.
            if (data.whole === true)
                verify(!item("ringScanningLine").truncated)
            compare(at("actionScanRing"), scanAt)
            compare(at("actionUnpair"), unpairAt)
            var block = item("ringRows")
            var listed = 0
            for (var i = 0; i < block.children.length; ++i)
                if (block.children[i].objectName === "discoveredRow" && block.children[i].visible)
                    ++listed
            compare(listed, data.rows.length)
        }

        // The ring that connects leaves the list for its own row, in the listed row's place: beside the glasses, and
        // on its own in the "Choose glasses" box while the ring is the model chosen. Nothing to tap moves. The ring
        // paired before, asked for again, changes only its row's words; a scan for another moves nothing as it starts.
        function test_theRingThatConnectsMovesNoButton_data() {
            var pairingRow = { index: 0, key: "r1", name: "7F3A", detail: "R1 \u00b7 pairing...", selected: true }
            var otherRow = { index: 1, key: "r2", name: "9C01", detail: "R1 \u00b7 -60 dBm", selected: false }
            var beside = { glassesConnected: true, paired: true, ringBeside: true, ringScanModel: "R1" }
            var connected = { ringShown: true, ringConnected: true, ringName: "7F3A",
                              ringDetail: "Ring connected \u00b7 battery 87%" }
            var connecting = { ringShown: true, ringName: "7F3A", ringDetail: "Ring paired, connecting..." }
            var alone = ["actionScan", "actionPair", "actionCheckOta", "actionStartOta"]
            return [
                { tag: "beside the glasses", base: beside, inPicker: false, buttons: ["actionPairRing", "actionUnpair"],
                  before: { discoveredCount: 1, discoveredRows: [pairingRow] }, after: connected },
                { tag: "on its own", base: { ringScanChosen: true }, inPicker: true, buttons: alone,
                  before: { discoveredCount: 1, discoveredRows: [pairingRow] }, after: connected },
                { tag: "on its own, another ring listed", base: { ringScanChosen: true }, inPicker: true,
                  buttons: alone.concat(["9C01"]),
                  before: { discoveredCount: 2, discoveredRows: [pairingRow, otherRow] },
                  after: Object.assign({ discoveredCount: 1, discoveredRows: [otherRow] }, connected) },
                { tag: "asked for again, the ring chosen", base: { ringScanChosen: true }, inPicker: true,
                  buttons: alone, before: connecting, after: connected },
                { tag: "asked for again, glasses chosen", base: {}, inPicker: false, buttons: alone,
                  before: connecting, after: connected },
                { tag: "a scan for another starts, the ring chosen", base: { ringScanChosen: true }, inPicker: true,
                  buttons: alone, before: connected,
                  after: Object.assign({ scanning: true, scanTimeLeft: "0:09 left" }, connected) }
            ]
        }
        function test_theRingThatConnectsMovesNoButton(data) {
            // A button by its name, a listed row by the ring's.
            var at = function (name) {
                var found = shownItem(name)
                for (var i = 0; !found && i < rows().length; ++i)
                    if (rows()[i].name === name)
                        found = rows()[i]
                return found.mapToItem(screen, 0, 0).y
            }
            fake.reset(Object.assign({}, data.base, data.before))
            fake.layOut(screen)
            var before = data.buttons.map(at)
            fake.reset(Object.assign({}, data.base, data.after))
            fake.layOut(screen)
            compare(data.buttons.map(at), before)
            var row = shownItem("ringStatusRow")
            verify(row !== null)
            compare([findChild(row, "rowName").text, findChild(row, "rowDetail").text],
                    ["7F3A", "Ring connected \u00b7 battery 87%"])
            compare(shownItem("ringStatusRow", item("targetPicker")) !== null, data.inPicker)
        }

        // Each state a scan goes through, in turn, as the user taps on: nothing to tap moves as the next one comes
        // (the ring found beside the glasses, the words at a scan's end, the paired ring that did not come).
        function test_aScanOrAWaitEndingMovesNoButton_data() {
            var beside = { glassesConnected: true, paired: true, ringBeside: true, ringScanModel: "R1" }
            var ringRow = { index: 0, key: "r", name: "7F3A", detail: "R1 · -55 dBm", selected: false }
            var otherRow = { index: 1, key: "s", name: "9C01", detail: "R1 · -60 dBm", selected: false }
            var ended = function (hint, extra) {
                return Object.assign({ scanHintPresent: true, scanHint: hint }, extra || {})
            }
            var scanning = function (label) {
                return { scanning: true, scanTimeLeft: "0:07 left", scanningLabel: "Scanning for " + label + "... (0:07 left)" }
            }
            var connectedRing = { ringShown: true, ringConnected: true, ringName: "7F3A", ringDetail: "Ring connected" }
            var waiting = { ringShown: true, ringName: "7F3A", ringDetail: "Ring paired, connecting..." }
            var missing = { ringShown: true, ringName: "7F3A", ringDetail: "Ring not found: check it is on and nearby" }
            var glassesButtons = ["actionScan", "actionPair", "actionCheckOta"]
            return [
                { tag: "a ring found beside the glasses", base: beside, buttons: ["actionScanRing", "actionPairRing",
                                                                                 "actionUnpair", "actionCheckOta"],
                  states: [{}, { ringScanLine: "Scanning for R1... (0:07 left)" },
                           { discoveredCount: 1, discoveredRows: [ringRow], ringScanLine: "1 found · scanning (0:06 left)" }] },
                { tag: "Vorlen Live not found", base: {}, buttons: glassesButtons,
                  states: [{}, scanning("Vorlen Live"),
                           ended("The scan found no Vorlen Live. Check that they are switched on and nearby, then scan again.")] },
                { tag: "Even G2 not found", base: {}, buttons: glassesButtons,
                  states: [{}, scanning("Even G2"),
                           ended("The scan found no Even G2. Check that they are switched on and nearby, then scan again.")] },
                { tag: "Even G2 found", base: {}, buttons: glassesButtons,
                  states: [{}, scanning("Even G2"),
                           { discoveredCount: 1, discoveredRows: [{ index: 0, key: "g", name: "G2_L",
                                                                    detail: "Even G2 · -60 dBm", selected: false }] }] },
                { tag: "R1 chosen, only the connected ring answers", base: Object.assign({ ringScanChosen: true }, connectedRing),
                  buttons: glassesButtons,
                  states: [{}, scanning("R1"),
                           ended("The scan found no R1 but the one connected (7F3A). Check that another is switched on and nearby, then scan again.")] },
                { tag: "the paired ring not found, the ring chosen", base: { ringScanChosen: true }, buttons: glassesButtons,
                  states: [waiting, missing] },
                { tag: "the paired ring not found, glasses chosen", base: {}, buttons: glassesButtons,
                  states: [waiting, missing] },
                { tag: "the ring run's chips tapped in turn", base: { ringScanModel: "Even Realities R1" },
                  buttons: glassesButtons, states: [{}, { ringScanChosen: true }, {}] },
                { tag: "the paired ring not found beside the glasses", base: beside,
                  buttons: ["actionScanRing", "actionPairRing", "actionUnpair"], states: [waiting, missing] }
            ]
        }
        function test_aScanOrAWaitEndingMovesNoButton(data) {
            var at = function (name) { return shownItem(name).mapToItem(screen, 0, 0).y }
            var first = null
            for (var i = 0; i < data.states.length; ++i) {
                fake.reset(Object.assign({}, data.base, data.states[i]))
                fake.layOut(screen)
                var now = data.buttons.map(at)
                if (first === null)
                    first = now
                compare(now, first, "state " + i + " moved a button")
            }
            var last = data.states[data.states.length - 1]
            if (last.scanHint !== undefined)
                compare(shownItem("scanHintText").text, last.scanHint)
            if (last.ringDetail !== undefined)
                compare(findChild(shownItem("ringStatusRow"), "rowDetail").text, last.ringDetail)
            if (last.discoveredRows !== undefined)
                verify(shownItem("discoveredRow") !== null)
        }

        // In the box the ring stands for "Scan required"; with glasses chosen the box asks for them, the ring below.
        function test_theRingOnItsOwnInTheBox_data() {
            var ring = { ringShown: true, ringConnected: true, ringName: "7F3A", ringDetail: "Ring connected" }
            return [
                { tag: "ring chosen", state: Object.assign({ ringScanChosen: true }, ring), inPicker: true,
                  scanRequired: false },
                { tag: "glasses chosen", state: ring, inPicker: false, scanRequired: true },
                { tag: "ring chosen, scanning", inPicker: true, scanRequired: false, scanning: false,
                  state: Object.assign({ ringScanChosen: true, scanning: true, scanTimeLeft: "0:07 left" }, ring),
                  count: "0 found \u00b7 scanning (0:07 left)" },
                { tag: "glasses chosen, scanning", inPicker: false, scanRequired: false, scanning: true,
                  state: Object.assign({ scanning: true, scanTimeLeft: "0:07 left" }, ring) },
                { tag: "ring chosen, glasses paired", state: Object.assign({ ringScanChosen: true, paired: true }, ring),
                  inPicker: false, scanRequired: false, body: "savedTargetRow" }
            ]
        }
        function test_theRingOnItsOwnInTheBox(data) {
            fake.reset(data.state)
            fake.layOut(screen)
            verify(shown("ringStatusRow"))
            compare(shownItem("ringStatusRow", item("targetPicker")) !== null, data.inPicker)
            compare(shown("scanRequiredRow"), data.scanRequired)
            if (data.scanRequired)
                compare(findChild(shownItem("scanRequiredRow"), "rowDetail").text,
                        "No glasses paired yet. Scan, choose glasses, then Pair.")
            if (data.body !== undefined)
                verify(shown(data.body))
            if (data.scanning !== undefined)
                compare(shown("scanningRow"), data.scanning)
            compare(shown("targetPickerCount"), data.count !== undefined)
            if (data.count !== undefined)
                compare(item("targetPickerCount").text, data.count)
        }

        // Glasses being paired are not yet to unpair: a second tap of Pair, where Unpair comes, does nothing.
        function test_unpairWaitsForTheGlassesBeingPaired() {
            fake.reset({ paired: true, pairingGlasses: true })
            fake.layOut(screen)
            verify(shown("actionUnpair"))
            mouseClick(item("actionUnpair"))
            compare(fake.calls.length, 0)
            fake.reset({ paired: true, pairingGlasses: false })
            fake.layOut(screen)
            mouseClick(item("actionUnpair"))
            compare(fake.calls.length, 1)
            compare(fake.calls[0].name, "unpair")
        }

        function test_ringBlockOnlyBesideConnectedGlasses_data() {
            return [
                { tag: "no ring around", state: { glassesConnected: true, paired: true } },
                { tag: "ring around, no glasses", state: { ringBeside: true, ringScanModel: "Even Realities R1" } }
            ]
        }
        function test_ringBlockOnlyBesideConnectedGlasses(data) {
            fake.reset(data.state)
            fake.layOut(screen)
            verify(!shown("ringBesideBlock"))
        }

        function test_hintTextIsShownVerbatim() {
            fake.reset({ scanHintPresent: true, scanHint: "<b>G2</b> is connected to another phone" })
            compare(item("scanHintHeading").text, "Glasses may be in use")
            compare(item("scanHintText").text, "<b>G2</b> is connected to another phone")
        }
    }
}
