import QtQuick
import Vorlen.Example

// A small indeterminate progress indicator.
Item {
    id: spinner
    property color tint: Theme.greenPrimary
    implicitWidth: 20
    implicitHeight: 20
    Repeater {
        model: 8
        // qmllint disable unqualified
        delegate: Rectangle {
            id: tick
            required property int index
            width: 2.5; height: 6; radius: 1.25
            color: spinner.tint
            opacity: 0.25 + 0.75 * index / 7
            x: spinner.width / 2 - width / 2
            y: 0
            transform: Rotation { origin.x: 1.25; origin.y: spinner.height / 2; angle: tick.index * 45 }
        }
        // qmllint enable unqualified
    }
    RotationAnimator on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite; running: spinner.visible }
}
