import QtQuick
import QtTest
import Vorlen.Example

Item {
    width: 390
    height: 2400

    FakeModel { id: fake }
    DeviceScreen { id: screen; anchors.fill: parent; model: fake }

    TestCase {
        name: "DeviceStatus"
        when: windowShown

        function init() { fake.reset(); fake.layOut(screen) }
        function item(name) { return findChild(screen, name) }
        function textOf(name) { return item(name).text }

        function liveRows() {
            var column = item("liveStatusRows")
            var out = []
            for (var i = 0; i < column.children.length; ++i) {
                var row = column.children[i]
                if (row.visible && row.objectName.indexOf("kv_") === 0)
                    out.push(row)
            }
            return out
        }
        function captions() { return liveRows().map(function (r) { return r.label }) }
        function values() {
            return liveRows().filter(function (r) { return !r.hasCustom }).map(function (r) {
                return r.label + "=" + findChild(r, "kvValue").text
            })
        }

        function test_liveStatusOfAFreshApp() {
            compare(captions(), ["LAST ACTION", "CONNECTION", "DEVICE", "BATTERY", "BLUETOOTH", "TARGET",
                                 "DISCOVERED", "PERMISSIONS", "CAMERA", "OTA", "LATEST EVENT"])
            compare(values(), ["LAST ACTION=No actions yet.", "DEVICE=Vorlen Live", "BLUETOOTH=Idle",
                               "TARGET=Scan required", "DISCOVERED=None yet", "PERMISSIONS=No prompts: the system bus policy decides",
                               "CAMERA=Camera: phone receiver will start before capture", "OTA=Connect glasses"])
            compare(textOf("liveConnectionText"), "WAITING")
            compare(textOf("liveBatteryText"), "Waiting for status")
            verify(!item("chargingBadge").visible, "no charging badge beside a battery that has not reported")
            compare([textOf("latestEventTag"), textOf("latestEventTime"), textOf("latestEventText")],
                    ["NONE", "--:--:--", "No events yet"])
            var rows = liveRows()
            compare(rows.map(function (r) { return findChild(r, "divider").visible }),
                    rows.map(function (r, i) { return i > 0 }))
        }

        function test_connectionDotIsGreenOnlyWhileConnected_data() {
            return [
                { tag: "disconnected", state: { connectionLabel: "DISCONNECTED" }, green: false },
                { tag: "scanning", state: { connectionLabel: "SCANNING" }, green: false },
                { tag: "connected", state: { glassesConnected: true, connectionLabel: "CONNECTED" }, green: true }
            ]
        }
        function test_connectionDotIsGreenOnlyWhileConnected(data) {
            fake.reset(data.state)
            compare(textOf("liveConnectionText"), data.state.connectionLabel)
            compare(Qt.colorEqual(item("liveConnectionDot").color, "#16A34A"), data.green)
        }

        function test_cameraGlassesAddTheirVersionRows() {
            fake.reset({ glassesConnected: true, showVorlenLiveVersions: true, asgClientVersion: "2.1",
                         mtkVersion: "Unknown", besVersion: "" , batteryLabel: "80% charging", batteryCharging: true,
                         latestEventTag: "TX", latestEventTime: "21:05:03", latestEventText: "<i>Scan</i>" })
            compare(captions().slice(0, 7), ["LAST ACTION", "CONNECTION", "DEVICE", "ASG CLIENT", "MTK", "BES",
                                             "BATTERY"])
            compare(values().slice(2, 5), ["ASG CLIENT=2.1", "MTK=Unknown", "BES="])
            verify(liveRows().every(function (r) { return r.mono === ["DEVICE", "ASG CLIENT", "MTK", "BES", "TARGET",
                                                                       "DISCOVERED"].indexOf(r.label) >= 0 }))
            compare(textOf("liveBatteryText"), "80% charging")
            verify(item("chargingBadge").visible)
            compare([textOf("latestEventTag"), textOf("latestEventTime"), textOf("latestEventText")],
                    ["TX", "21:05:03", "<i>Scan</i>"])
        }

        function ota(state) {
            var base = { glassesConnected: true, glassesWifiConnected: true, paired: true }
            for (var k in state)
                base[k] = state[k]
            fake.reset(base)
            fake.layOut(screen)
            verify(item("otaSlot").visible)
            var shown = ["otaIconTile", "otaSpinner", "otaPercent", "otaBar", "otaStartButton"].filter(function (n) {
                return item(n).visible
            })
            return { caption: textOf("otaCaption"), shown: shown }
        }

        function test_otaCardLooks_data() {
            return [
                { tag: "offer", state: { otaUpdateAvailable: true, otaOfferLook: true, canStartOta: true },
                  caption: "OTA UPDATE", shown: ["otaIconTile", "otaStartButton"] },
                { tag: "start pending", state: { otaUpdateAvailable: true, otaOfferLook: true, otaStartPending: true },
                  caption: "OTA UPDATE", shown: ["otaIconTile", "otaSpinner", "otaStartButton"] },
                { tag: "running", state: { otaStatusPresent: true, otaPercentText: "42%", otaBarFraction: 0.42 },
                  caption: "OTA", shown: ["otaPercent", "otaBar"] },
                { tag: "installing", state: { otaStatusPresent: true, otaInstalling: true },
                  caption: "OTA", shown: ["otaSpinner"] },
                { tag: "pending while installing", state: { otaStatusPresent: true, otaInstalling: true,
                                                            otaStartPending: true },
                  caption: "OTA", shown: ["otaSpinner"] },
                { tag: "update available beside a status", state: { otaStatusPresent: true, otaUpdateAvailable: true },
                  caption: "OTA", shown: ["otaPercent", "otaBar"] },
                { tag: "up to date", state: { otaNoUpdateVisible: true }, caption: "OTA", shown: [] }
            ]
        }
        function test_otaCardLooks(data) {
            compare(ota(data.state), { caption: data.caption, shown: data.shown })
            compare(item("otaCard").color, Qt.color(data.caption === "OTA UPDATE" ? "#FFFCF5" : "#FFFFFF"))
            compare(item("otaTitle").font.pixelSize, data.caption === "OTA UPDATE" ? 16 : 15)
        }

        function test_otaCardTextsAndBar() {
            ota({ otaStatusPresent: true, otaCardTitle: "Updating firmware", otaCardDetail: "download \u00B7 step 2/3",
                  otaPercentText: "120%", otaBarFraction: 1 })
            compare([textOf("otaTitle"), textOf("otaDetail"), textOf("otaPercent")],
                    ["Updating firmware", "download \u00B7 step 2/3", "120%"])
            compare(item("otaBarFill").width, item("otaBar").width)
            fake.deviceState.otaBarFraction = 0.25
            compare(item("otaBarFill").width, item("otaBar").width / 4)
        }

        function test_startButtonOnlyWhenItMayStart() {
            ota({ otaUpdateAvailable: true, otaOfferLook: true, otaStartLabel: "Connect Wi-Fi first" })
            var start = item("otaStartButton")
            compare(textOf("otaStartLabel"), "Connect Wi-Fi first")
            verify(!start.enabled)
            mouseClick(start)
            compare(fake.calls, [])
            fake.deviceState.canStartOta = true
            fake.deviceState.otaStartLabel = "Start OTA"
            compare(start.color, Qt.color("#0E2C1A"))
            mouseClick(start)
            compare(fake.calls.map(function (c) { return c.name }), ["startOtaUpdate"])
        }

        // The verdict, shorter than the offer, comes with shorter tiles; then the link drops (the restart into the
        // update, a disconnection while it installs) and comes back: the room kept for the update's return leaves
        // the Quick actions where they stood, whichever of the link and the card's state arrives first. A drop that
        // leaves no update to come back (a failed one's verdict goes with the link) gives the room back.
        function test_aDropUnderAnUpdateKeepsTheRoomForTheReturn_data() {
            return [
                { tag: "update, link first", before: true, after: true, linkFirst: true },
                { tag: "update, card first", before: true, after: true, linkFirst: false },
                { tag: "failed update, link first", before: true, after: false, linkFirst: true },
                { tag: "failed update, card first", before: true, after: false, linkFirst: false },
                { tag: "no update", before: false, after: false, linkFirst: true }
            ]
        }
        function test_aDropUnderAnUpdateKeepsTheRoomForTheReturn(data) {
            ota({ otaHoldsRoom: true, otaUpdateAvailable: true, otaOfferLook: true, canStartOta: true,
                  otaRoomKeptAcrossDrop: data.before, otaCardTitle: "Firmware update available",
                  otaCardDetail: "A newer firmware version is available for these glasses.",
                  wifiLabel: "Waiting for the glasses to report their Wi-Fi network and their signal" })
            var slot = item("quickActionsSlot")
            var before = slot.y
            var state = fake.deviceState
            state.otaUpdateAvailable = false
            state.otaOfferLook = false
            state.otaStatusPresent = true
            state.otaCardTitle = "Update complete"
            state.otaCardDetail = "The glasses installed the update."
            state.wifiLabel = "Home"
            fake.layOut(screen)
            compare(slot.y, before, "the verdict gave back the room while connected")
            var link = function (up) { fake.sharedState.glassesConnected = up }
            var card = function (up) {
                state.otaHoldsRoom = up
                state.otaRoomKeptAcrossDrop = data.after
            }
            for (var up of [false, true]) {
                if (data.linkFirst) { link(up); card(up) } else { card(up); link(up) }
                fake.layOut(screen)
            }
            if (data.after)
                compare(slot.y, before)
            else
                verify(slot.y < before, "the room of the glasses that left stays: " + slot.y + " / " + before)
        }
    }
}
