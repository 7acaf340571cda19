import QtQuick

// The top of the app: the selected tab's screen with the floating tab bar over it.
Item {
    id: root
    property var model
    property string tab: "device"
    property bool keyboardVisible: false
    // The Camera tab's photo or video mode outlives its screen, so that coming back shows the mode left.
    property string cameraCaptureMode: "photo"
    objectName: "rootView"

    // Each screen is made from its file when its tab is first shown, so the types of the other tabs (the Stream tab's
    // web engine page, the media players) and the modules they import load only once a tab needs them.
    readonly property var screens: ({
        "device": "device/DeviceScreen.qml", "camera": "camera/CameraScreen.qml", "stream": "stream/StreamScreen.qml",
        "system": "system/SystemScreen.qml", "console": "ConsoleScreen.qml"
    })
    function showScreen() {
        var initial = { "model": root.model, "keyboardVisible": root.keyboardVisible }
        if (root.tab === "camera")
            initial.captureMode = root.cameraCaptureMode
        screenLoader.setSource(root.screens[root.tab], initial)
    }

    function select(next) {
        if (next === tab)
            return
        tab = next
    }
    onTabChanged: {
        showScreen()
        if (model)
            model.act("setCameraTabForeground", tab === "camera")
    }
    Component.onCompleted: {
        showScreen()
        if (model)
            model.act("setCameraTabForeground", tab === "camera")
    }

    Rectangle { anchors.fill: parent; color: "white" }

    Loader {
        id: screenLoader
        objectName: "screenLoader"
        anchors.fill: parent
        // A tap on the floating tab bar is the bar's alone: the screen's own tap handlers would see it as well (Qt hands
        // a press on to the handlers under an item that took it), so the screen takes no point under the shown bar.
        clip: true
        containmentMask: QtObject {
            function contains(point: point): bool {
                if (!tabBar.shown)
                    return true
                const p = screenLoader.mapToItem(tabBar, point.x, point.y)
                return p.x < 0 || p.y < 0 || p.x >= tabBar.width || p.y >= tabBar.height
            }
        }
        // The values go in before the screen completes; the bindings keep them current afterwards.
        onLoaded: {
            item.model = Qt.binding(function () { return root.model })
            item.keyboardVisible = Qt.binding(function () { return root.keyboardVisible })
            if (root.tab === "camera") {
                var camera = item
                camera.captureModeChanged.connect(function () { root.cameraCaptureMode = camera.captureMode })
            }
        }
    }

    // Slides down and fades out while the keyboard is up; it takes no taps from the moment the keyboard shows.
    TabBarView {
        id: tabBar
        readonly property bool shown: !root.keyboardVisible
        enabled: shown
        visible: shown || opacity > 0
        opacity: shown ? 1 : 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        active: root.tab
        onPicked: function (tab) { root.select(tab) }
        transform: Translate {
            y: tabBar.shown ? 0 : tabBar.height + 12
            Behavior on y { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
        }
        Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
    }
}
