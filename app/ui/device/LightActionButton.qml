import QtQuick
import Vorlen.Example

// An outlined white button of the quick actions card; dimmed and inert while disabled.
Rectangle {
    id: button
    property string icon
    property string title
    signal tapped()

    implicitHeight: content.implicitHeight + 28
    radius: 14
    color: "white"
    border.color: Theme.hex(0xDBDBDB)
    border.width: 1
    clip: true
    opacity: enabled ? 1 : 0.45

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 8
        Icon { name: button.icon; size: 14; weight: Font.Bold; color: Theme.inkAlt; anchors.verticalCenter: parent.verticalCenter }
        Text {
            objectName: "buttonTitle"
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: button.title
            font.family: Theme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold
            color: Theme.inkAlt
        }
    }
    TapHandler { onTapped: button.tapped() }
}
