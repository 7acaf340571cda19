import QtQuick

// One element of a screen's column: the column's width less 16 on either side, with a gap above.
Item {
    id: slot
    property real top: 0
    property real side: 16
    default property Item content
    width: parent ? parent.width : 0
    height: top + (content ? content.height : 0)
    onContentChanged: if (content) {
        content.parent = slot
        content.x = Qt.binding(function () { return slot.side })
        content.y = Qt.binding(function () { return slot.top })
        content.width = Qt.binding(function () { return slot.width - 2 * slot.side })
    }
}
