import QtQuick

// One element of a screen's column: the column's width less 16 on either side, with a gap above.
Item {
    id: slot
    property real gap: 0
    property real side: 16
    default property Item item
    width: parent ? parent.width : 0
    height: gap + (item ? item.height : 0)
    onItemChanged: if (item) {
        item.parent = slot
        item.x = Qt.binding(function () { return slot.side })
        item.y = Qt.binding(function () { return slot.gap })
        item.width = Qt.binding(function () { return slot.width - 2 * slot.side })
    }
}
