import QtQuick
import Vorlen.Example

// Photo or video; a tap always reports its mode, the screen decides what changes.
Rectangle {
    id: selector
    property string activeMode: "photo"
    signal changed(string mode)
    objectName: "cameraModeSelector"
    implicitHeight: row.implicitHeight + 8
    radius: 16
    color: Theme.hex(0x0E1A14, 0.05)
    border.width: 1
    border.color: Theme.hex(0x0E1A14, 0.08)

    Row {
        id: row
        x: 4
        y: 4
        width: selector.width - 8
        spacing: 6
        CameraModeButton {
            width: (row.width - 6) / 2
            title: "Photo"; systemImage: "camera"; active: selector.activeMode === "photo"
            onTapped: selector.changed("photo")
        }
        CameraModeButton {
            width: (row.width - 6) / 2
            title: "Video"; systemImage: "video"; active: selector.activeMode === "video"
            onTapped: selector.changed("video")
        }
    }
}
