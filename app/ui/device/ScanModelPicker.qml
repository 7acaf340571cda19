import QtQuick
import Vorlen.Example

// Chooses the glasses model the next scan looks for.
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
    // The chips share the row's width equally while every label fits its share, as with the two usual models. More
    // models share it by their labels' widths, and where even that is too little they go on to a further line: a
    // label is never broken or cut.
    FontMetrics { id: labelMetrics; font.family: Theme.fontFamily; font.pixelSize: 13; font.weight: Font.Bold }
    Flow {
        id: row
        objectName: "scanModelChips"
        width: picker.width
        spacing: 8
        readonly property int count: picker.chips.length
        readonly property real share: count > 0 ? (width - (count - 1) * spacing) / count : 0
        function naturalWidth(label) { return Math.ceil(labelMetrics.advanceWidth(label)) + 1 + 2 * 12 }
        readonly property var naturals: picker.chips.map(function (chip) { return row.naturalWidth(chip.label) })
        readonly property real naturalSum: naturals.reduce(function (sum, w) { return sum + w }, 0) + Math.max(0, count - 1) * spacing
        readonly property bool equal: naturals.every(function (w) { return w <= row.share })
        readonly property bool oneLine: naturalSum <= width
        function chipWidth(i) {
            if (equal)
                return share
            if (oneLine)
                return naturals[i] + (width - naturalSum) / count
            return Math.min(naturals[i], width)
        }
        Repeater {
            model: picker.chips
            // qmllint disable unqualified
            delegate: ScanModelChip {
                required property var modelData
                required property int index
                objectName: "scanChip" + index
                width: row.chipWidth(index)
                label: modelData.label
                active: modelData.active === true
                onTapped: picker.picked(modelData.model)
            }
            // qmllint enable unqualified
        }
    }
}
