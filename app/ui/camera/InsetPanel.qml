import QtQuick
import Vorlen.Example

// A faint rounded panel of the upload card, followed by 12 of space.
Item {
    id: panel
    property real hPad: 14
    property real vPad: 12
    default property alias content: inner.data
    implicitHeight: inner.childrenRect.height + 2 * vPad + 12
    Rectangle {
        width: parent.width
        height: parent.height - 12
        radius: 12
        color: Theme.hex(0x0E1A14, 0.04)
    }
    Item {
        id: inner
        x: panel.hPad
        y: panel.vPad
        width: panel.width - 2 * panel.hPad
        height: childrenRect.height
    }
}
