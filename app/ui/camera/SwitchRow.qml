import QtQuick
import Vorlen.Example

// A label with its switch at the trailing edge.
Item {
    id: row
    property string title
    property bool on: false
    signal toggled(bool value)
    implicitHeight: Math.max(label.implicitHeight, toggle.implicitHeight)
    Text {
        id: label
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText; text: row.title
        font.family: Theme.fontFamily; font.pixelSize: 13; font.weight: Font.Medium; color: Theme.ink
    }
    CameraSwitch {
        id: toggle
        objectName: "switch"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        on: row.on
        onToggled: (value) => row.toggled(value)
    }
}
