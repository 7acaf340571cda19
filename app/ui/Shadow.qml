import QtQuick
import Qt5Compat.GraphicalEffects

// The one shared shadow: cast by `target`, drawn behind it. The software renderer has no shaders to blur with, so
// there a few translucent rounded layers, each wider than the last, stand in for the blur.
Item {
    id: shadow
    // Every card casts it from a rounded rectangle, whose corner the layers follow.
    property Rectangle target
    property real horizontalOffset: 0
    property real verticalOffset: 12
    property real radius: 18
    property color color: Theme.hex(0x0F2A1D, 0.08)
    readonly property bool blurred: GraphicsInfo.api !== GraphicsInfo.Software
    readonly property real corner: target ? target.radius : 0
    readonly property int layers: 4

    anchors.fill: target
    // The blur draws a copy of the target over itself; the layers draw none, so they go under it.
    z: blurred ? 0 : -1

    DropShadow {
        visible: shadow.blurred
        anchors.fill: parent
        source: shadow.target
        horizontalOffset: shadow.horizontalOffset
        verticalOffset: shadow.verticalOffset
        radius: shadow.radius
        samples: 25
        color: shadow.color
        transparentBorder: true
    }
    Repeater {
        model: shadow.blurred ? 0 : shadow.layers
        // qmllint disable unqualified
        Rectangle {
            required property int index
            readonly property real spread: shadow.radius * (index + 1) / shadow.layers
            x: shadow.horizontalOffset - spread
            y: shadow.verticalOffset * 0.6 - spread
            width: shadow.width + 2 * spread
            height: shadow.height + 2 * spread
            radius: shadow.corner + spread
            color: Qt.rgba(shadow.color.r, shadow.color.g, shadow.color.b, shadow.color.a * 0.45 / shadow.layers)
        }
    }
}
