import QtQuick
import Vorlen.Example

// Where videos go: the media cloud server, as MP4.
Rectangle {
    objectName: "fixedMediaServerRow"
    implicitHeight: Math.max(title.implicitHeight, badge.height) + 20
    radius: 12
    color: Theme.hex(0x0E1A14, 0.04)

    Text {
        id: title
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        text: "Media cloud server"
        font.family: Theme.fontFamily; font.pixelSize: 13; font.weight: Font.Medium
        color: Theme.ink
    }
    Rectangle {
        id: badge
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: badgeText.implicitWidth + 20
        height: badgeText.implicitHeight + 10
        radius: height / 2
        color: Theme.hex(0x34C759, 0.14)
        Text {
            id: badgeText
            anchors.centerIn: parent
            textFormat: Text.PlainText
            text: "MP4"
            font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Black
            color: Theme.greenAccent
        }
    }
}
