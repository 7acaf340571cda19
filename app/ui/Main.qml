import QtQuick
import QtQuick.Window

// The app's one phone-sized window.
Window {
    width: 390
    height: 844
    visible: true
    title: "Vorlen Example"
    color: "white"
    RootView {
        anchors.fill: parent
        model: appModel
        tab: initialTab
        keyboardVisible: Qt.inputMethod.visible
    }
}
