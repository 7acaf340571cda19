import QtQuick
import QtTest
import Vorlen.Example

Item {
    id: top
    width: 390
    height: 844

    FakeModel { id: fake }
    RootView { id: root; anchors.fill: parent; model: fake }

    TestCase {
        name: "TabBar"
        when: windowShown

        function buttons() {
            var bar = findChild(root, "tabBar")
            var keys = ["device", "camera", "stream", "system", "console"]
            return keys.map(function (k) { return findChild(bar, "tab_" + k) })
        }

        function test_buttonsInOrderWithLabelsAndIcons() {
            var labels = ["Device", "Camera", "Stream", "System", "Console"]
            var icons = ["bolt.fill", "camera", "dot.radiowaves.left.and.right", "square.grid.2x2",
                         "chevron.left.forwardslash.chevron.right"]
            var list = buttons()
            for (var i = 0; i < list.length; ++i) {
                verify(list[i] !== null, "button " + i)
                compare(findChild(list[i], "tabLabel").text, labels[i])
                compare(findChild(list[i], "tabIcon").name, icons[i])
                if (i > 0)
                    verify(list[i].mapToItem(root, 0, 0).x > list[i - 1].mapToItem(root, 0, 0).x)
            }
        }

        // A tap on a tab, or between two, is the bar's alone: the screen's button under it is not pressed.
        function test_aTapOnTheBarReachesNoButtonOfTheScreenBeneath() {
            root.tab = "device"
            var screen = findChild(root, "screenLoader").item
            var bar = findChild(root, "tabBar")
            var taps = 0
            var under = Qt.createQmlObject('import QtQuick; Item { signal hit; anchors.fill: parent; z: 1000; '
                                           + 'TapHandler { onTapped: parent.hit() } '
                                           + 'MouseArea { anchors.fill: parent; onClicked: parent.hit() } }',
                                           screen)
            under.hit.connect(function () { taps++ })
            var device = findChild(bar, "tab_device")
            var camera = findChild(bar, "tab_camera")
            mouseClick(device)
            var gap = device.mapToItem(root, device.width + (camera.mapToItem(device, 0, 0).x - device.width) / 2,
                                       device.height / 2)
            mouseClick(root, gap.x, gap.y)
            compare(taps, 0, "a tap on the bar went to the screen under it")
            mouseClick(root, 20, 20)
            compare(taps, 1, "a tap above the bar reaches the screen")
            under.destroy()
        }

        function test_oneSelectedAndTapsSwitchScreens() {
            root.tab = "device"
            fake.calls = []
            var list = buttons()
            compare(list.filter(function (b) { return b.selected }).length, 1)
            verify(list[0].selected)
            verify(findChild(root, "deviceScreen") !== null)

            mouseClick(list[1])
            compare(root.tab, "camera")
            compare(fake.calls[fake.calls.length - 1].argument, true)
            mouseClick(list[1])
            compare(fake.calls.length, 1, "tapping the selected tab calls nothing")
            mouseClick(list[4])
            compare(root.tab, "console")
            compare(fake.calls[fake.calls.length - 1].argument, false)
            verify(findChild(root, "consoleScreen") !== null)
            compare(findChild(root, "screenLoader").item.objectName, "consoleScreen")
            verify(list[4].selected && !list[0].selected)
        }

        // The Join Wi-Fi sheet lies over the tab bar: a tap where the bar is stays on the sheet.
        function test_theJoinSheetLiesOverTheTabBar() {
            root.tab = "system"
            var screen = findChild(root, "systemScreen")
            verify(screen !== null)
            screen.handleWifiNetworkTap("Home", true)
            var sheet = findChild(screen, "wifiJoinSheet")
            tryVerify(function () { return sheet.visible })
            var device = buttons()[0]
            var p = device.mapToItem(top, device.width / 2, device.height / 2)
            var s = sheet.mapToItem(top, 0, 0)
            verify(p.y >= s.y && p.y <= s.y + sheet.height, "the bar's button lies within the sheet's area")
            mouseClick(top, p.x, p.y)
            compare(root.tab, "system")
            verify(sheet.visible, "a tap on the sheet keeps it open")
            screen.dismissSheet()
        }

        function test_keyboardHidesTheBarAndShrinksPadding() {
            root.tab = "console"
            var screen = findChild(root, "consoleScreen")
            var bar = findChild(root, "tabBar")
            compare(screen.bottomPadding, 140)
            root.keyboardVisible = true
            compare(screen.bottomPadding, 24)
            verify(!bar.enabled, "no tab change while the keyboard is up")
            tryCompare(bar, "visible", false, 1000)
            root.keyboardVisible = false
            verify(bar.visible && bar.enabled)
            tryCompare(bar, "opacity", 1, 1000)
            compare(screen.bottomPadding, 140)
        }

        function test_everyTabIconHasAGlyph() {
            buttons().forEach(function (b) { verify(findChild(b, "tabIcon").text !== "help", b.objectName) })
        }

        function test_aScreenStartsAfreshWhenItsTabIsEnteredAgain() {
            var list = buttons()
            mouseClick(list[4])
            var console1 = findChild(root, "consoleScreen")
            console1.filter = "LIVE"
            mouseClick(list[0])
            tryVerify(function () { return findChild(root, "consoleScreen") === null }, 1000,
                      "only the selected screen exists")
            mouseClick(list[4])
            compare(findChild(root, "consoleScreen").filter, "ALL")
        }
    }
}
