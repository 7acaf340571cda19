import QtQuick
import Vorlen.Example

// One labelled row of the live status card: caption on the left, a value text or a custom view on the right.
Item {
    id: row
    property string label
    property var value // a string, or undefined for none
    property bool mono: false
    property bool first: false
    default property alias custom: customSlot.data
    readonly property bool hasCustom: customSlot.children.length > 0

    implicitHeight: Math.max(caption.implicitHeight, hasCustom ? customSlot.childrenRect.height : valueText.implicitHeight) + 22

    Rectangle {
        objectName: "divider"
        visible: !row.first
        width: row.width; height: 1
        color: Theme.hex(0xF2EDE0)
    }
    Text {
        id: caption
        objectName: "kvLabel"
        y: 11
        width: 90
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: row.label
        font.family: Theme.monoFamily; font.pixelSize: 10; font.weight: Font.DemiBold; font.letterSpacing: 1.4
        color: Qt.rgba(Theme.inkAlt.r, Theme.inkAlt.g, Theme.inkAlt.b, 0.5)
    }
    Item {
        id: customSlot
        x: 90 + 14; y: 11
        width: row.width - x
        height: childrenRect.height
    }
    Text {
        id: valueText
        objectName: "kvValue"
        visible: !row.hasCustom && row.value !== undefined
        x: 90 + 14; y: 11
        width: row.width - x
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: row.value !== undefined ? String(row.value) : ""
        font.family: row.mono ? Theme.monoFamily : Theme.fontFamily
        font.pixelSize: row.mono ? 12 : 13
        font.weight: row.mono ? Font.Normal : Font.Medium
        color: Theme.inkAlt
    }
}
