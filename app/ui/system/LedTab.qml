import QtQuick
import Vorlen.Example

// One LED pattern of the tab row.
Item {
    id: tab
    property string systemImage
    property string label
    property bool active: false
    signal tapped()
    implicitHeight: column.implicitHeight + 16
    opacity: enabled ? 1 : 0.45
    Rectangle { anchors.fill: parent; radius: 10; color: tab.active ? "white" : "transparent" }
    Column {
        id: column
        anchors.centerIn: parent
        spacing: 6
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: tab.systemImage; size: 16; weight: tab.active ? Font.Bold : Font.Medium
            color: tab.active ? Theme.ink : Theme.muted
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            textFormat: Text.PlainText; text: tab.label
            font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: tab.active ? Font.DemiBold : Font.Medium
            color: tab.active ? Theme.ink : Theme.muted
        }
    }
    MouseArea { anchors.fill: parent; onClicked: tab.tapped() }
}
