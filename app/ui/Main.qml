import QtQuick
import QtQuick.Window

// The app's one phone-sized window.
Window {
    id: window
    required property var appModel
    required property string initialTab
    width: 390
    height: 844
    visible: true
    title: "Vorlen Example"
    color: "white"
    RootView {
        anchors.fill: parent
        model: window.appModel
        tab: window.initialTab
        // Qt 6.4 describes Qt.inputMethod to qmllint as a plain QObject.
        keyboardVisible: Qt.inputMethod.visible // qmllint disable type
    }
}
