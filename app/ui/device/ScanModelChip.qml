import QtQuick
import Vorlen.Example

// One selectable glasses model of the scan picker; never disabled.
Rectangle {
    id: chip
    property string label
    property bool active: false
    signal tapped()

    implicitHeight: Math.max(40, text.implicitHeight + 18)
    radius: height / 2
    clip: true
    color: active ? Qt.rgba(Theme.greenPrimary.r, Theme.greenPrimary.g, Theme.greenPrimary.b, 0.1) : Theme.white(0.72)
    border.width: 1
    border.color: active ? Qt.rgba(Theme.greenPrimary.r, Theme.greenPrimary.g, Theme.greenPrimary.b, 0.32)
                         : Theme.hairline

    Text {
        id: text
        objectName: "chipLabel"
        anchors.centerIn: parent
        // The picker gives each chip room for its whole label on one line.
        horizontalAlignment: Text.AlignHCenter
        textFormat: Text.PlainText
        text: chip.label
        font.family: Theme.fontFamily; font.pixelSize: 13; font.weight: Font.Bold
        color: chip.active ? Theme.greenInk : Theme.muted
    }
    TapHandler { onTapped: chip.tapped() }
}
