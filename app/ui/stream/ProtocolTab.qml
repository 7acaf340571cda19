import QtQuick
import Vorlen.Example

// One tab of the protocol strip; the active one is filled. A tap always reports, the active tab's too.
Rectangle {
    id: tab
    property string title
    property bool active: false
    signal tapped()

    implicitHeight: label.implicitHeight + 16
    radius: 10
    color: active ? Theme.ink : "transparent"
    Text {
        id: label
        anchors.centerIn: parent
        textFormat: Text.PlainText
        text: tab.title
        font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Bold
        color: tab.active ? "white" : Theme.muted
    }
    TapHandler { onTapped: tab.tapped() }
}
