import QtQuick
import Qt5Compat.GraphicalEffects

// The one shared shadow: cast by `source`, drawn behind it. Left out where the scene graph has no shaders.
DropShadow {
    property Item target
    anchors.fill: target
    source: target
    horizontalOffset: 0
    verticalOffset: 12
    radius: 18
    samples: 25
    color: Theme.hex(0x0F2A1D, 0.08)
    transparentBorder: true
    visible: GraphicsInfo.api !== GraphicsInfo.Software
}
