import QtQuick
import Vorlen.Example

// Chooses the glasses model the next scan looks for; the chips share the row's width.
Column {
    id: picker
    property var snap: ({})
    readonly property var chips: snap.scanModelChips !== undefined ? snap.scanModelChips : []
    signal picked(string model)
    objectName: "scanModelPicker"
    spacing: 8

    Text {
        objectName: "scanModelCaption"
        textFormat: Text.PlainText
        text: "SCAN MODEL"
        font.family: Theme.monoFamily; font.pixelSize: 10; font.weight: Font.DemiBold; font.letterSpacing: 1.4
        color: Qt.rgba(Theme.inkAlt.r, Theme.inkAlt.g, Theme.inkAlt.b, 0.45)
    }
    Row {
        id: row
        objectName: "scanModelChips"
        width: picker.width
        spacing: 8
        Repeater {
            model: picker.chips
            // qmllint disable unqualified
            delegate: ScanModelChip {
                required property var modelData
                required property int index
                objectName: "scanChip" + index
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                width: picker.chips.length > 0 ? (row.width - (picker.chips.length - 1) * row.spacing) / picker.chips.length : 0
                label: modelData.label
                active: modelData.active === true
                onTapped: picker.picked(modelData.model)
            }
            // qmllint enable unqualified
        }
    }
}
