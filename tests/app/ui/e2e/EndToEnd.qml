import QtQuick
import QtTest
import Vorlen.Example

// The app over the real kit: the simulated glasses are the saved default, so the app connects to them by itself.
Item {
    width: 390
    height: 844

    RootView { id: root; anchors.fill: parent; model: appModel }

    TestCase {
        name: "EndToEnd"
        when: windowShown

        // The Console's rows, newest first, as "TAG text".
        function consoleLines() {
            var column = findChild(root, "consoleRows")
            var out = []
            if (!column)
                return out
            for (var i = 0; i < column.children.length; ++i) {
                var row = column.children[i]
                if (row.objectName === "consoleRow")
                    out.push(findChild(row, "rowTag").text + " " + findChild(row, "rowText").text)
            }
            return out
        }

        // The System tab on connected glasses, with `name` scrolled into view.
        function systemItem(name) {
            tryVerify(function () { return appModel.sharedState.glassesConnected === true }, 10000, "connected")
            if (root.tab !== "system")
                mouseClick(findChild(root, "tab_system"))
            var screen = findChild(root, "systemScreen")
            // Positions settle with the first frame of the new screen.
            waitForRendering(screen)
            var found = findChild(screen, name)
            verify(found !== null, name)
            var y = found.mapToItem(screen.contentItem, 0, 0).y
            screen.contentY = Math.max(0, Math.min(y - 200, screen.contentHeight - screen.height))
            waitForRendering(screen)
            return found
        }

        // This build cannot switch wireless debugging, which the simulated glasses lack too: the card gives its one
        // reason at once and a tap asks them nothing.
        function test_systemWifiDebuggingSaysItCannotBeSwitched() {
            tryVerify(function () { return appModel.sharedState.glassesConnected === true }, 10000, "auto-connected")
            var enable = systemItem("chipAdbEnable")
            var disable = findChild(root, "chipAdbDisable")
            tryCompare(findChild(root, "wifiAdbNote"), "text",
                       "Wi-Fi ADB cannot be switched from this build of the app: its kit has no wireless debugging.",
                       5000)
            verify(!enable.enabled && !disable.enabled, "chips disabled")
            mouseClick(enable)
            wait(200)
            verify(!appModel.consoleState.eventsByTag["TX"].some(function (e) {
                return e.text.indexOf("Enable Wi-Fi ADB") === 0
            }), "nothing asked of the glasses")
            compare(findChild(root, "wifiAdbStatus").text, "no Wi-Fi ADB on these glasses")
        }

        // The simulated glasses have no LED: the card says so at once and asks them nothing, the light still off.
        function test_systemSolidLedTab() {
            tryVerify(function () { return appModel.sharedState.glassesConnected === true }, 10000, "auto-connected")
            var solid = systemItem("ledTabSolid")
            tryCompare(findChild(root, "ledExplanation"), "text",
                       "These glasses have no RGB LED: the LED controls need Vorlen Live glasses.", 5000)
            verify(!solid.enabled, "tab disabled")
            mouseClick(solid)
            wait(200)
            verify(!appModel.consoleState.eventsByTag["TX"].some(function (e) {
                return e.text.indexOf("RGB LED Solid") === 0
            }), "nothing asked of the glasses")
            verify(!solid.active, "Solid not highlighted")
            verify(findChild(root, "ledTabOff").active)
            compare(findChild(root, "ledPillText").text, "off")
        }

        function test_systemOpensTheGalleryOverTheHotspot() {
            systemItem("hotspotCard")
            world.storeApply("glasses", "hotspotEnabled", "true")
            world.storeApply("glasses", "hotspotSsid", "\"GL-7\"")
            world.storeApply("glasses", "hotspotPassword", "\"pw-5678\"")
            world.storeApply("glasses", "hotspotGatewayIp", "\"127.0.0.1\"")
            var open = systemItem("chipOpen")
            tryVerify(function () { return open.enabled }, 5000, "Open enabled by the reported hotspot")
            var url = "http://127.0.0.1:" + world.galleryPort
            compare(findChild(root, "galleryUrlLine").text, url)
            compare(findChild(root, "galleryJoinLine").text, "Join Wi-Fi GL-7 \u00B7 password pw-5678")
            mouseClick(open)
            var status = findChild(root, "galleryStatus")
            tryCompare(status, "text", "Gallery server: reachable", 5000)
            compare(status.color, Qt.color("#34C759"))
            compare(world.openedUrls(), [url])
        }

        function test_autoConnectsAndTheDisplayButtonReachesTheGlasses() {
            // Auto-connect runs half a second after start; the simulated glasses answer at once.
            tryVerify(function () { return appModel.sharedState.glassesConnected === true }, 10000, "auto-connected")
            compare(root.tab, "device")
            var hero = findChild(root, "heroDeviceLabel")
            verify(hero !== null && hero.visible, "hero card shown")
            // The simulated glasses report no Bluetooth name: the hero names them as they were saved, beside their model.
            tryCompare(hero, "text", "Simulated Glasses", 5000)
            compare(findChild(root, "heroModelLabel").text, "Simulated")
            compare(findChild(root, "heroConnectionLabel").text, "CONNECTED")

            // The kit greets newly connected glasses with a text of its own; wait for it, so that the line counted
            // below can only come from the tap.
            tryVerify(function () {
                return appModel.consoleState.eventsByTag["LIVE"].some(function (e) { return e.text === "sendTextWall" })
            }, 5000, "connection greeting sent")
            var button = findChild(root, "actionDisplayHello")
            verify(button !== null && button.visible, "display test button shown")
            // The hero card pushes the buttons down once drawn; a tap before that lands on Disconnect.
            waitForRendering(root)
            mouseClick(button)

            mouseClick(findChild(root, "tab_console"))
            compare(root.tab, "console")
            // The glasses' own command line must come after (above) the app's record of the tap.
            tryVerify(function () {
                var lines = consoleLines()
                var tap = lines.indexOf("TX Display Hello")
                var command = lines.indexOf("LIVE sendTextWall")
                return tap > 0 && command >= 0 && command < tap
            }, 5000, "sendTextWall logged after Display Hello")

            // The status card shows the kit's typed state of the connected glasses.
            var screen = findChild(root, "consoleScreen")
            var header = findChild(root, "jsonHeader")
            screen.contentY = Math.min(header.mapToItem(screen.contentItem, 0, 0).y - 200,
                                       screen.contentHeight - screen.height)
            waitForRendering(screen)
            mouseClick(header)
            var panel = findChild(root, "jsonPanelText")
            tryVerify(function () { return panel.visible }, 2000, "status panel opens")
            var lines = panel.text.split("\n")
            compare(lines.length, 2)
            verify(lines[0].indexOf("glasses=GlassesRuntimeState(connected: ") === 0, lines[0])
            verify(lines[1].indexOf("sdk=PhoneSdkRuntimeState(searching: ") === 0, lines[1])
        }

        // The simulated glasses have no camera: the Camera tab says so on its capture button before any tap, and a
        // tap asks the glasses for nothing.
        function test_captureTheGlassesCannotServeShowsItsReasonAtOnce() {
            tryVerify(function () { return appModel.sharedState.glassesConnected === true }, 10000, "auto-connected")
            mouseClick(findChild(root, "tab_camera"))
            compare(root.tab, "camera")
            var button = findChild(root, "captureButton")
            var title = findChild(button, "captureTitle")
            tryCompare(title, "text", "No camera on these glasses", 5000)
            verify(!button.enabled)
            mouseClick(button)
            wait(200)
            verify(!appModel.consoleState.eventsByTag["TX"].some(function (e) {
                return e.text.indexOf("Capture") === 0
            }), "nothing asked of the glasses")
            compare(title.text, "No camera on these glasses")
        }

        // The simulated glasses cannot stream: the tab says so at once instead of sending them to Wi-Fi, and joining
        // Wi-Fi changes nothing of it.
        function test_glassesThatCannotStreamAreToldSoAlsoOnWifi() {
            tryVerify(function () { return appModel.sharedState.glassesConnected === true }, 10000, "auto-connected")
            mouseClick(findChild(root, "tab_stream"))
            compare(root.tab, "stream")
            var title = findChild(root, "streamButtonTitle")
            var button = findChild(root, "streamButton")
            tryCompare(title, "text", "Streaming needs camera glasses", 5000)
            verify(!button.enabled)

            glassesNetwork.joinWifi()
            tryVerify(function () { return appModel.sharedState.activeAction === "" }, 30000, "no action running")
            compare(title.text, "Streaming needs camera glasses")
            verify(!button.enabled)
            mouseClick(button)
            compare(findChild(root, "phoneReceiverText").text.indexOf("Phone receiver ready"), -1)
        }

        // The simulated glasses have no camera: the upload card says at once that they take no camera setting, Apply
        // is off, and a tap asks them nothing, the tile's status left as it was.
        function test_fieldOfViewApplySaysTheseGlassesHaveNoCamera() {
            tryVerify(function () { return appModel.sharedState.glassesConnected === true }, 10000, "auto-connected")
            mouseClick(findChild(root, "tab_camera"))
            compare(root.tab, "camera")
            var screen = findChild(root, "cameraScreen")
            var apply = findChild(screen, "applyButton")
            verify(apply !== null)
            screen.contentY = Math.min(apply.mapToItem(screen.contentItem, 0, 0).y - 200,
                                       screen.contentHeight - screen.height)
            waitForRendering(screen)
            tryCompare(findChild(screen, "cameraSettingsExplanation"), "text",
                       "These glasses have no camera: the camera settings need Vorlen Live glasses.", 5000)
            verify(findChild(screen, "cameraSettingsExplanation").visible)
            tryVerify(function () { return !apply.enabled }, 5000, "Apply off")
            mouseClick(apply)
            wait(200)
            verify(!appModel.consoleState.eventsByTag["TX"].some(function (e) {
                return e.text.indexOf("Apply camera settings") === 0
            }), "nothing asked of the glasses")
            compare(appModel.sharedState.activeAction, "")
            compare(findChild(screen, "cameraSettingsStatus").text, "Camera settings: default")
            compare(findChild(screen, "applyTitle").text, "Apply")
        }
    }
}
