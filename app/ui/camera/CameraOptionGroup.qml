import QtQuick
import Vorlen.Example

// A labelled row of choice chips; the label shows in capitals.
Column {
    id: group
    property string label
    default property alias content: chips.data
    spacing: 6

    Text {
        objectName: "groupLabel"
        textFormat: Text.PlainText
        text: group.label.toUpperCase()
        maximumLineCount: 1
        font.family: Theme.fontFamily; font.pixelSize: 10; font.weight: Font.DemiBold; font.letterSpacing: 1.1
        color: Theme.muted
    }
    Row { id: chips; spacing: 8 }
}
