import QtQuick
import Vorlen.Example

// The green icon tile at the head of four System cards.
Rectangle {
    property string systemName
    width: 32
    height: 32
    radius: 10
    color: Theme.hex(0x7DD89E, 0.18)
    border.color: Theme.hex(0x34C759, 0.22)
    border.width: 1
    Icon { anchors.centerIn: parent; name: parent.systemName; size: 14; weight: Font.DemiBold; color: Theme.greenInk }
}
