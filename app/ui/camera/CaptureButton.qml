import QtQuick
import Vorlen.Example

// The full-width capture button of the photo and video cards; faded and inert while disabled.
Rectangle {
    id: button
    property string icon
    property string title
    property color topColor
    property color bottomColor
    signal tapped()
    implicitHeight: label.implicitHeight + 32
    radius: 18
    opacity: enabled ? 1 : 0.55
    gradient: Gradient {
        GradientStop { position: 0; color: button.topColor }
        GradientStop { position: 1; color: button.bottomColor }
    }
    Row {
        id: label
        anchors.centerIn: parent
        spacing: 10
        Icon { name: button.icon; size: 15; weight: Font.Bold; color: "white"; anchors.verticalCenter: parent.verticalCenter }
        Text {
            objectName: "captureTitle"
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: button.title
            font.family: Theme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold
            color: "white"
        }
    }
    TapHandler { onTapped: button.tapped() }
}
