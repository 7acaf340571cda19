import QtQuick

// The top of the app: the selected tab's screen with the floating tab bar over it.
Item {
    id: root
    property var model
    property string tab: "device"
    property bool keyboardVisible: false
    objectName: "rootView"

    readonly property var screens: ({
        "device": deviceScreen, "camera": cameraScreen, "stream": streamScreen,
        "system": systemScreen, "console": consoleScreen
    })

    function select(next) {
        if (next === tab)
            return
        tab = next
    }
    onTabChanged: if (model) model.act("setCameraTabForeground", tab === "camera")
    Component.onCompleted: if (model) model.act("setCameraTabForeground", tab === "camera")

    Rectangle { anchors.fill: parent; color: "white" }

    Loader {
        id: screenLoader
        objectName: "screenLoader"
        anchors.fill: parent
        sourceComponent: root.screens[root.tab]
    }

    // qmllint disable unqualified
    Component { id: deviceScreen; DeviceScreen { model: root.model; keyboardVisible: root.keyboardVisible } }
    Component { id: cameraScreen; PlaceholderScreen { title: "Camera"; keyboardVisible: root.keyboardVisible } }
    Component { id: streamScreen; PlaceholderScreen { title: "Stream"; keyboardVisible: root.keyboardVisible } }
    Component { id: systemScreen; SystemScreen { model: root.model; keyboardVisible: root.keyboardVisible } }
    Component { id: consoleScreen; ConsoleScreen { model: root.model; keyboardVisible: root.keyboardVisible } }
    // qmllint enable unqualified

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
