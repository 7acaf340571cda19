import QtQuick
import QtTest
import "../../../app/ui/device"

Item {
    width: 390
    height: 844

    FakeModel { id: fake }
    DeviceScreen { id: screen; anchors.fill: parent; model: fake }

    TestCase {
        name: "Device"
        when: windowShown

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

        function test_rowsByConnectionState_data() {
            return [
                { tag: "no glasses", connected: false, wifi: false,
                  order: ["pageHeader", "quickActionsSlot"], gap: 8 },
                { tag: "connected on Wi-Fi", connected: true, wifi: true,
                  order: ["pageHeader", "heroSlot", "statSlot", "quickActionsSlot"], gap: 16 },
                { tag: "connected without Wi-Fi", connected: true, wifi: false,
                  order: ["pageHeader", "heroSlot", "statSlot", "wifiNoticeSlot", "quickActionsSlot"], gap: 16 }
            ]
        }
        function test_rowsByConnectionState(data) {
            fake.state.glassesConnected = data.connected
            fake.state.glassesWifiConnected = data.wifi
            compare(visibleOrder(), data.order)
            compare(findChild(screen, "quickActionsSlot").gap, data.gap)
        }

        function test_heroAndStatsShowTheLabels() {
            fake.state.glassesConnected = true
            fake.state.deviceLabel = "<i>Simulated</i>"
            fake.state.batteryLabel = "80% charging"
            var hero = findChild(screen, "heroDeviceLabel")
            compare(hero.text, "<i>Simulated</i>")
            compare(hero.textFormat, Text.PlainText)
            compare(findChild(findChild(screen, "stat_batteryLabel"), "statValue").text, "80% charging")
        }

        function test_quickActionsPostTheirAction() {
            fake.state.glassesConnected = true
            fake.state.quickActions = [{ action: "displayHello", label: "Display Hello" }]
            fake.calls = []
            mouseClick(findChild(screen, "action_displayHello"))
            compare(fake.calls[0].name, "displayHello")
        }
    }
}
