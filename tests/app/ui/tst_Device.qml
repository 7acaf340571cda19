import QtQuick
import QtTest
import Vorlen.Example

Item {
    width: 390
    height: 2400

    FakeModel { id: fake }
    DeviceScreen { id: screen; anchors.fill: parent; model: fake }

    TestCase {
        name: "Device"
        when: windowShown

        function init() { fake.reset(); fake.layOut(screen) }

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
        function textOf(parent, name) { return findChild(parent, name).text }

        function test_rowsByConnectionState_data() {
            return [
                { tag: "no glasses", state: {},
                  order: ["pageHeader", "quickActionsSlot", "liveStatusSlot"], gap: 8 },
                { tag: "no glasses, update state left over",
                  state: { otaUpdateAvailable: true, otaStatusPresent: true, otaNoUpdateVisible: true },
                  order: ["pageHeader", "quickActionsSlot", "liveStatusSlot"], gap: 8 },
                { tag: "connected on Wi-Fi", state: { glassesConnected: true, glassesWifiConnected: true },
                  order: ["pageHeader", "heroSlot", "statSlot", "quickActionsSlot", "liveStatusSlot"], gap: 16 },
                { tag: "connected without Wi-Fi, update available",
                  state: { glassesConnected: true, otaUpdateAvailable: true },
                  order: ["pageHeader", "heroSlot", "statSlot", "otaSlot", "wifiNoticeSlot", "quickActionsSlot",
                          "liveStatusSlot"], gap: 16 },
                { tag: "check found nothing", state: { glassesConnected: true, glassesWifiConnected: true,
                                                       otaNoUpdateVisible: true },
                  order: ["pageHeader", "heroSlot", "statSlot", "otaSlot", "quickActionsSlot", "liveStatusSlot"],
                  gap: 16 },
                { tag: "status event", state: { glassesConnected: true, glassesWifiConnected: true,
                                                otaStatusPresent: true },
                  order: ["pageHeader", "heroSlot", "statSlot", "otaSlot", "quickActionsSlot", "liveStatusSlot"],
                  gap: 16 },
                // Away for the restart into an update, the glasses keep their rows; not back in time, the card says so
                // above the Connect.
                { tag: "restarting into an update", state: { paired: true, otaRestartHeld: true },
                  order: ["pageHeader", "heroSlot", "statSlot", "otaSlot", "quickActionsSlot", "liveStatusSlot"],
                  gap: 16 },
                { tag: "not back from the restart", state: { paired: true, otaReturnMissed: true },
                  order: ["pageHeader", "otaSlot", "quickActionsSlot", "liveStatusSlot"], gap: 8 },
                // Left during that restart, the card still says where the update stood.
                { tag: "left during the restart", state: { paired: true, otaRestartLeft: true },
                  order: ["pageHeader", "otaSlot", "quickActionsSlot", "liveStatusSlot"], gap: 8 }
            ]
        }
        function test_rowsByConnectionState(data) {
            fake.reset(data.state)
            fake.layOut(screen)
            compare(visibleOrder(), data.order)
            compare(findChild(screen, "quickActionsSlot").gap, data.gap)
            var gaps = { heroSlot: 8, statSlot: 12, otaSlot: 10, wifiNoticeSlot: 8, liveStatusSlot: 16 }
            for (var name in gaps)
                compare(findChild(screen, name).gap, gaps[name], name)
        }

        // Without usable Bluetooth the tab says why above its actions; otherwise there is no notice.
        function test_bluetoothNoticeSaysWhy() {
            compare(findChild(screen, "bluetoothNoticeSlot").visible, false)
            var why = "No Bluetooth adapter was found. Plug in or enable an adapter (bluetoothctl list shows them)."
            fake.reset({ bluetoothUnavailableText: why })
            fake.layOut(screen)
            compare(visibleOrder(), ["pageHeader", "bluetoothNoticeSlot", "quickActionsSlot", "liveStatusSlot"])
            compare(textOf(findChild(screen, "bluetoothNotice"), "offlineNoticeText"), why)
        }

        function test_disconnectingMovesQuickActionsUp() {
            fake.reset({ glassesConnected: true })
            fake.layOut(screen)
            var slot = findChild(screen, "quickActionsSlot")
            var connectedY = slot.y
            fake.sharedState.glassesConnected = false
            fake.layOut(screen)
            compare(slot.y, findChild(screen, "pageHeader").height)
            compare(slot.gap, 8)
            verify(slot.y < connectedY)
        }

        function test_keyboardShortensTheEnd() {
            var end = screen.contentHeight
            screen.keyboardVisible = true
            compare(screen.contentHeight, end - 116)
            screen.keyboardVisible = false
        }

        function test_heroCardShowsTheGlasses() {
            fake.reset({ glassesConnected: true, connectionLabel: "CONNECTED", modelLabel: "Simulated",
                         deviceLabel: "<b>Sim</b>", glassesAsset: "even_realities_g2", batteryNumber: "57",
                         batteryBarsLit: 4, batteryReported: true, batteryCharging: true })
            var hero = findChild(screen, "heroCard")
            compare(textOf(hero, "heroConnectionLabel"), "CONNECTED")
            compare(textOf(hero, "heroModelLabel"), "Simulated")
            compare(textOf(hero, "heroDeviceLabel"), "<b>Sim</b>")
            compare(findChild(hero, "heroPicture").assetName, "even_realities_g2")
            compare(findChild(hero, "heroPicture").width, 145)
            compare(findChild(hero, "heroPicture").height, 52)
            compare(textOf(hero, "batteryNumber"), "57")
            compare(textOf(hero, "chargingLabel"), "Charging")
            verify(findChild(hero, "chargingBolt").visible)
            var lit = []
            for (var i = 0; i < 7; ++i) {
                var bar = findChild(hero, "gaugeBar" + i)
                compare(bar.height, 14 + 8 * i)
                lit.push(bar.lit)
            }
            compare(lit, [true, true, true, true, false, false, false])
        }

        function test_heroCardWithoutALevel() {
            fake.reset({ glassesConnected: true })
            var hero = findChild(screen, "heroCard")
            compare(textOf(hero, "batteryNumber"), "--")
            compare(textOf(hero, "batteryPercent"), "%")
            verify(findChild(hero, "batteryPercent").visible)
            // Nothing is said of charging before the glasses report their battery.
            compare(textOf(hero, "chargingLabel"), "Waiting for battery report")
            verify(!findChild(hero, "chargingBolt").visible, "no lightning bolt before a report")
            // Glasses that have no battery to report are not waited for.
            fake.reset({ glassesConnected: true, batteryNotSent: true })
            compare(textOf(hero, "chargingLabel"), "These glasses report no battery")
            fake.reset({ glassesConnected: true })
            for (var i = 0; i < 7; ++i)
                verify(!findChild(hero, "gaugeBar" + i).lit)
            fake.reset({ glassesConnected: true, batteryNumber: "80", batteryReported: true })
            compare(textOf(hero, "chargingLabel"), "Not charging")
            verify(!findChild(hero, "chargingBolt").visible, "no lightning bolt beside Not charging")
        }

        function test_statRowTiles() {
            fake.reset({ glassesConnected: true, firmwareLabel: "1.2.3", firmwareSubLabel: "BES firmware",
                         wifiLabel: "Home", wifiSubLabel: "unknown", rssiLabel: "-60 dBm",
                         rssiUpdatedLabel: "updated 09:05:03" })
            var expected = [
                { tile: "statTile_firmware", texts: ["FIRMWARE", "1.2.3", "BES firmware"], bold: false },
                { tile: "statTile_wifi", texts: ["WI-FI", "Home", "unknown"], bold: true },
                { tile: "statTile_rssi", texts: ["RSSI", "-60 dBm", "updated 09:05:03"], bold: true }
            ]
            var previousX = -1
            for (var i = 0; i < expected.length; ++i) {
                var tile = findChild(screen, expected[i].tile)
                compare([textOf(tile, "tileLabel"), textOf(tile, "tileValue"), textOf(tile, "tileSub")],
                        expected[i].texts)
                compare(findChild(tile, "tileValue").font.weight, expected[i].bold ? Font.Bold : Font.DemiBold)
                verify(tile.x > previousX)
                previousX = tile.x
            }
            var firmware = findChild(screen, "statTile_firmware")
            var wifi = findChild(screen, "statTile_wifi")
            fuzzyCompare(firmware.width, wifi.width, 0.5)
        }

        // Names and log lines come from glasses: no Text on the tab may read them as markup.
        function test_everyTextIsPlain() {
            fake.reset({ glassesConnected: true, otaUpdateAvailable: true, otaOfferLook: true, otaStatusPresent: false,
                         showVorlenLiveVersions: true })
            var offenders = []
            function walk(item) {
                if (item.textFormat !== undefined && item.text !== undefined && item.textFormat !== Text.PlainText)
                    offenders.push(item.objectName + ": " + item.text)
                for (var i = 0; i < item.children.length; ++i)
                    walk(item.children[i])
            }
            walk(screen)
            compare(offenders, [])
        }
    }
}
