import QtQuick

// The card container of the tab screens: gradient, outline and shadow around its content.
Item {
    id: card
    property real corner: 28
    property real padding: 22
    property real topPadding: padding
    property real bottomPadding: padding
    property real leftPadding: padding
    property real rightPadding: padding
    default property alias content: column.data

    implicitWidth: column.implicitWidth + leftPadding + rightPadding
    implicitHeight: column.implicitHeight + topPadding + bottomPadding

    Shadow { target: surface }

    Rectangle {
        id: surface
        anchors.fill: parent
        radius: card.corner
        border.color: Theme.border
        border.width: 1
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.surfaceTint }
            GradientStop { position: 1; color: Theme.surfaceTintLow }
        }
    }

    Column {
        id: column
        x: card.leftPadding
        y: card.topPadding
        width: card.width - card.leftPadding - card.rightPadding
        spacing: 0
    }
}
