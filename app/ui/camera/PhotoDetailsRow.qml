import QtQuick
import Vorlen.Example

// One label and value of a details panel; long values stop after three lines.
Item {
    id: row
    property string label
    property string value
    objectName: "detailsRow_" + label
    implicitHeight: Math.max(labelText.implicitHeight, valueText.implicitHeight)

    Text {
        id: labelText
        objectName: "rowLabel"
        textFormat: Text.PlainText
        text: row.label
        font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.DemiBold
        color: Theme.muted
    }
    Text {
        id: valueText
        objectName: "rowValue"
        anchors.right: parent.right
        width: Math.min(implicitWidth, row.width - labelText.implicitWidth - 8)
        horizontalAlignment: Text.AlignRight
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
        textFormat: Text.PlainText
        text: row.value
        font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.DemiBold
        color: Theme.ink
    }
}
