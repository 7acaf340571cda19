import QtQuick

// The frame every tab screen shares: a white scrolling column that ends with room for the tab bar.
Flickable {
    id: screen
    property var model
    property bool keyboardVisible: false
    property real bottomPadding: Theme.scrollBottomPadding(keyboardVisible)
    default property alias content: column.data

    contentWidth: width
    contentHeight: column.height + bottomPadding
    // Dragging the content puts the keyboard away.
    // Qt 6.4 describes Qt.inputMethod to qmllint as a plain QObject.
    onMovementStarted: Qt.inputMethod.hide() // qmllint disable type
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    Rectangle { parent: screen; anchors.fill: parent; z: -1; color: Theme.bg }

    Column {
        id: column
        objectName: "screenColumn"
        width: screen.width
        spacing: 0
    }
}
