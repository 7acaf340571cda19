import QtQuick
import Vorlen.Example

// An outlined white button of the quick actions card; dimmed and inert while disabled.
Rectangle {
    id: button
    property string icon
    property string title
    // `madeAt`: when the tap was made, by the pointer's clock.
    signal tapped(double madeAt)
    // A tap does all the button's work under a title that stays: the second tap of a double tap is dropped.
    property alias oneTap: taps.once
    // Whether a tap here is taken for what the button shows.
    property bool takesTaps: taps.takesTaps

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
    OneTapHandler { id: taps; onTapTaken: (madeAt) => button.tapped(madeAt) }
}
