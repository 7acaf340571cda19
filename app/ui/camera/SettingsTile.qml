import QtQuick
import Vorlen.Example

// The frame every camera settings tile shares.
Rectangle {
    id: tile
    default property alias content: column.data
    implicitHeight: column.implicitHeight + 28
    radius: 14
    color: Theme.hex(0x0E1A14, 0.04)
    Column {
        id: column
        x: 14
        y: 14
        width: tile.width - 28
        spacing: 8
    }
}
