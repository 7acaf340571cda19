import QtQuick
import QtTest
import "../../../app/ui"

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

        function test_keyboardHidesTheBarAndShrinksPadding() {
            root.tab = "console"
            var screen = findChild(root, "consoleScreen")
            compare(screen.bottomPadding, 140)
            root.keyboardVisible = true
            compare(screen.bottomPadding, 24)
            verify(!findChild(root, "tabBar").visible)
            root.keyboardVisible = false
            verify(findChild(root, "tabBar").visible)
        }
    }
}
