import QtQuick
import QtTest
import Vorlen.Example

// The System screen's page and its Wi-Fi card with the join sheet.
Item {
    id: top
    width: 390
    height: 2400

    FakeModel { id: fake }
    Component { id: screenComponent; SystemScreen { anchors.fill: parent } }

    TestCase {
        name: "SystemScreen"
        when: windowShown
        property var screen: null

        // A fresh screen over the given state, as the root view creates it on every visit.
        function show(state) {
            // destroy() only takes effect later: the old screen must not see the new state.
            if (screen) {
                screen.model = null
                screen.destroy()
            }
            fake.reset(state)
            screen = screenComponent.createObject(top, { model: fake })
            // The join sheet lies over the whole window, outside the screen's own items.
            fake.layOut(screen.sheetLayer)
            return screen
        }
        function init() { show({}) }
        function cleanup() { if (screen) { screen.destroy(); screen = null } }
        function item(name) { return findChild(screen, name) }
        function shown(name) {
            var found = item(name)
            for (var it = found; it && it !== screen; it = it.parent)
                if (!it.visible)
                    return false
            return found !== null
        }
        function callNames() { return fake.calls.map(function (c) { return c.name }) }
        function visibleOrder() {
            var column = item("screenColumn")
            var names = []
            for (var i = 0; i < column.children.length; ++i)
                if (column.children[i].visible && column.children[i].objectName !== "")
                    names.push(column.children[i].objectName)
            return names
        }
        function rows(count, secured) {
            var out = []
            for (var i = 0; i < count; ++i)
                out.push({ name: "Net" + i, sub: (secured ? "secured" : "open") + " \u00B7 -" + (40 + i),
                           requiresPassword: secured === true })
            return out
        }

        function test_cardOrderAndTheOfflineNotice_data() {
            var cards = ["wifiSlot", "hotspotSlot", "wifiAdbSlot", "microphoneSlot", "inputsSlot", "ledSlot"]
            return [
                { tag: "no glasses", state: {}, order: ["pageHeader", "noticeSlot"].concat(cards) },
                { tag: "connected", state: { glassesConnected: true }, order: ["pageHeader"].concat(cards) }
            ]
        }
        function test_cardOrderAndTheOfflineNotice(data) {
            show(data.state)
            compare(visibleOrder(), data.order)
            compare(item("pageHeaderTitle").text, "System")
            var gaps = { noticeSlot: 0, wifiSlot: 8, hotspotSlot: 12, wifiAdbSlot: 8, microphoneSlot: 8, inputsSlot: 12,
                         ledSlot: 12 }
            for (var name in gaps)
                compare(item(name).gap, gaps[name], name)
            compare(item("noticeSlot").height, item("offlineNotice").height + 8)
            compare(screen.bottomPadding, 140)
            screen.keyboardVisible = true
            compare(screen.bottomPadding, 24)
        }

        function test_scanOnAppearingAndOnConnecting() {
            compare(callNames(), [], "no scan without glasses")
            fake.systemState.wifiAvailable = true
            fake.sharedState.glassesConnected = true
            compare(callNames(), ["scanWifiIfConnected"], "one scan on connecting")
            fake.sharedState.glassesConnected = false
            fake.systemState.wifiAvailable = false
            compare(callNames(), ["scanWifiIfConnected"], "nothing on disconnecting")
            show({ glassesConnected: true, wifiAvailable: true })
            compare(callNames(), ["scanWifiIfConnected"], "a new visit scans again")
            compare(screen.wifiExpanded, false)
            compare(screen.sheetShown, false)
        }

        // Glasses without Wi-Fi are scanned only when the user taps Scan.
        function test_noScanUnaskedOfGlassesWithoutWifi() {
            show({ glassesConnected: true, wifiAvailable: false })
            fake.sharedState.glassesConnected = false
            fake.sharedState.glassesConnected = true
            compare(callNames(), [], "no scan on appearing or connecting")
            mouseClick(item("wifiScanButton"))
            compare(callNames(), ["requestWifiScan"])
        }

        function test_scanButton() {
            compare(item("wifiScanButton").opacity, 0.5)
            mouseClick(item("wifiScanButton"))
            compare(callNames(), [])
            show({ glassesConnected: true })
            fake.calls = []
            compare(item("wifiScanButton").opacity, 1)
            mouseClick(item("wifiScanButton"))
            compare(callNames(), ["requestWifiScan"])
        }

        // Off, Scan looks as dimmed as the tab's other controls that are off: its words in the muted colour too.
        function test_scanButtonLook_data() {
            return [
                { tag: "no glasses", state: {}, colour: "#6B7268", opacity: 0.5 },
                { tag: "connected", state: { glassesConnected: true }, colour: "#0E1A14", opacity: 1 },
                { tag: "glasses without Wi-Fi", state: { glassesConnected: true, wifiScanAvailable: false },
                  colour: "#6B7268", opacity: 0.5 },
            ]
        }
        function test_scanButtonLook(data) {
            show(data.state)
            compare(item("wifiScanButton").opacity, data.opacity)
            compare(item("wifiScanTitle").color, Qt.color(data.colour))
            compare(item("wifiScanIcon").color, Qt.color(data.colour))
        }

        // Glasses that have no Wi-Fi: the card says so before any tap, and Scan is off.
        function test_scanButtonOfGlassesWithoutWifi() {
            show({ glassesConnected: true })
            verify(!item("wifiExplanation").visible)
            show({ glassesConnected: true, wifiAvailable: false, wifiScanAvailable: false })
            fake.calls = []
            verify(item("wifiExplanation").visible)
            compare(item("wifiExplanation").text,
                    "These glasses have no Wi-Fi: scanning and joining need Vorlen Live glasses.")
            verify(!item("wifiScanButton").enabled)
            compare(item("wifiScanButton").opacity, 0.5)
            mouseClick(item("wifiScanButton"))
            compare(callNames(), [])
        }

        // A scan or join under way, or its failure, shows under the title; nothing shows otherwise.
        function test_wifiStatusLine() {
            show({ glassesConnected: true })
            verify(!item("wifiStatus").visible)
            show({ glassesConnected: true, wifiStatus: "Scan failed: This command requires Vorlen Live glasses." })
            verify(item("wifiStatus").visible)
            compare(item("wifiStatus").text, "Scan failed: This command requires Vorlen Live glasses.")
        }

        function test_openNetworkJoinsAtOnce() {
            show({ glassesConnected: true, wifiRows: rows(1, false), wifiSubtitle: "1 network nearby" })
            fake.calls = []
            compare(item("wifiSubtitle").text, "1 network nearby")
            verify(!findChild(item("wifiRow0"), "networkDivider").visible, "the only row has no divider")
            mouseClick(item("wifiRow0"))
            compare(fake.calls, [{ name: "sendWifiCredentials",
                                   argument: { ssid: "Net0", password: "", requiresPassword: false } }])
            verify(!shown("wifiJoinSheet"))
        }

        // No glasses, or glasses without Wi-Fi: the networks are offered to no join. Their pills are grey, a tap opens
        // no sheet for a password that cannot be used, and asks all the same, so that the refusal says why on the card;
        // without glasses the card says the rows are the last scan's.
        function test_rowsWithoutAJoinOpenNoSheet_data() {
            return [{ tag: "no glasses", state: {}, note: "Connect" },
                    { tag: "nothing paired", state: { wifiNothingPaired: true }, note: "Pair" },
                    { tag: "glasses without Wi-Fi", state: { glassesConnected: true, wifiScanAvailable: false },
                      note: "" }]
        }
        function test_rowsWithoutAJoinOpenNoSheet(data) {
            var state = data.state
            state.wifiRows = rows(2, true)
            show(state)
            fake.calls = []
            compare(shown("wifiLastScanNote"), data.note !== "")
            if (data.note !== "")
                compare(item("wifiLastScanNote").text,
                        "Found by the last scan. " + data.note + " glasses to join one of these networks.")
            compare(findChild(item("wifiRow1"), "networkPillTitle").color, Theme.mutedSoft)
            mouseClick(item("wifiRow1"))
            compare(fake.calls, [{ name: "sendWifiCredentials",
                                   argument: { ssid: "Net1", password: "", requiresPassword: false } }])
            verify(!shown("wifiJoinSheet"))
            show({ glassesConnected: true, wifiRows: rows(1, true) })
            verify(!shown("wifiLastScanNote"))
            compare(findChild(item("wifiRow0"), "networkPillTitle").color, Theme.greenDeep)
        }

        function test_securedNetworkUsesTheSheet() {
            show({ glassesConnected: true, wifiRows: rows(2, true) })
            fake.calls = []
            compare(findChild(item("wifiRow1"), "networkLock").visible, true)
            mouseClick(item("wifiRow1"))
            verify(shown("wifiJoinSheet"))
            compare(item("wifiJoinSheet").height, 300)
            compare(item("joinSheetSsid").text, "Net1")
            var field = item("joinSheetPassword")
            compare(field.text, "")
            var connect = item("joinSheetConnect")
            compare([connect.enabled, connect.opacity], [false, 0.45])
            mouseClick(connect)
            compare(fake.calls, [], "no join without a password")
            verify(shown("wifiJoinSheet"))

            mouseClick(field)
            keyClick(Qt.Key_Space)
            compare(field.text, " ")
            compare([connect.enabled, connect.opacity], [true, 1])
            mouseClick(connect)
            compare(fake.calls, [{ name: "sendWifiCredentials",
                                   argument: { ssid: "Net1", password: " ", requiresPassword: true } }])
            verify(!shown("wifiJoinSheet"), "the sheet closes after Connect")
            compare(field.text, "")
        }

        function test_dismissingTheSheetClearsThePassword_data() {
            return [{ tag: "Cancel", by: "joinSheetCancel" }, { tag: "tap outside", by: "joinSheetBackdrop" }]
        }
        function test_dismissingTheSheetClearsThePassword(data) {
            show({ glassesConnected: true, wifiRows: rows(2, true) })
            fake.calls = []
            mouseClick(item("wifiRow0"))
            mouseClick(item("joinSheetPassword"))
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_B)
            compare(item("joinSheetPassword").text, "ab")
            mouseClick(item(data.by), 10, 10)
            verify(!shown("wifiJoinSheet"))
            mouseClick(item("wifiRow1"))
            compare(item("joinSheetSsid").text, "Net1")
            compare(item("joinSheetPassword").text, "", "the next sheet starts empty")
            compare(fake.calls, [])
        }

        function test_currentNetworkRowForgets() {
            show({ glassesConnected: true, currentWifiPresent: true, currentWifiName: "Home", currentWifiSub: "10.0.0.7",
                   wifiRows: rows(1, false) })
            fake.calls = []
            var row = item("currentWifiRow")
            verify(row.visible)
            compare(findChild(row, "networkName").text, "Home")
            compare(findChild(row, "networkSub").text, "10.0.0.7")
            compare(findChild(row, "networkSub").color, Qt.color("#34C759"))
            compare(findChild(row, "networkPillTitle").text, "Forget")
            compare(findChild(row, "networkPillTitle").color, Qt.color("#FF3B30"))
            verify(findChild(row, "networkCheck").visible)
            mouseClick(row)
            compare(callNames(), ["forgetCurrentWifiNetwork"])
            show({ glassesConnected: true })
            verify(!item("currentWifiRow").visible, "no row without a joined network")
        }

        function test_showMoreAndTheExpandedState() {
            show({ glassesConnected: true, wifiRows: rows(4, false), wifiMoreAvailable: true,
                   wifiShowMoreCaption: "Show 1 more network" })
            compare(item("wifiRow3"), null)
            verify(findChild(item("wifiRow2"), "networkDivider").visible, "more follows the third row")
            compare(item("wifiShowMoreCaption").text, "Show 1 more network")
            compare(item("wifiShowMoreChevron").name, "chevron.down")
            mouseClick(item("wifiShowMore"))
            fake.layOut(screen)
            verify(item("wifiRow3") !== null)
            verify(findChild(item("wifiRow3"), "networkDivider").visible)
            compare(item("wifiShowMoreCaption").text, "Show fewer networks")
            compare(item("wifiShowMoreChevron").name, "chevron.up")

            // The list shrinks: no button, but the card stays expanded for when it grows again.
            fake.systemState.wifiRows = rows(2, false)
            fake.systemState.wifiMoreAvailable = false
            fake.layOut(screen)
            verify(!shown("wifiShowMore"))
            verify(!findChild(item("wifiRow1"), "networkDivider").visible)
            fake.systemState.wifiRows = rows(5, false)
            fake.systemState.wifiMoreAvailable = true
            fake.systemState.wifiShowMoreCaption = "Show 2 more networks"
            fake.layOut(screen)
            verify(item("wifiRow4") !== null, "every network is listed")
            compare(item("wifiShowMoreCaption").text, "Show fewer networks")
        }
    }
}
