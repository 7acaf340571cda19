import QtQuick
import Vorlen.Example

// One choice of an option row; it has no action of its own: the row that shows it handles the tap.
Item {
    id: chip
    property string value
    property bool highlight: false
    property bool disabled: false
    signal tapped()
    objectName: "optionChip_" + value
    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 16

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: chip.disabled ? Theme.white(0.32) : chip.highlight ? Theme.hex(0x7DD89E, 0.16) : Theme.white(0.6)
        border.width: 1
        border.color: chip.disabled ? Theme.hex(0x0E1A14, 0.04)
                                    : chip.highlight ? Theme.hex(0x34C759, 0.32) : Theme.hex(0x0E1A14, 0.06)
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Icon {
            visible: chip.highlight
            name: "bolt.fill"
            size: 9
            color: Theme.amber
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "chipValue"
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: chip.value
            font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Bold
            color: chip.disabled ? Qt.rgba(Theme.muted.r, Theme.muted.g, Theme.muted.b, 0.7)
                                 : chip.highlight ? Theme.greenAccent : Theme.ink
        }
    }
    TapHandler { onTapped: chip.tapped() }
}
