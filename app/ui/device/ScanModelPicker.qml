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
    // The chips share the row's width equally while every label fits its share with its padding, as with the two
    // usual models. More chips share the row by their labels' widths, each label with the same room around it, down to
    // half the padding; only where even that is too little do they go on to a further line. A label never wraps.
    FontMetrics { id: labelMetrics; font.family: Theme.fontFamily; font.pixelSize: 13; font.weight: Font.Bold }
    Flow {
        id: row
        objectName: "scanModelChips"
        width: picker.width
        spacing: 8
        readonly property real padding: 12
        readonly property int count: picker.chips.length
        readonly property real free: width - Math.max(0, count - 1) * spacing
        readonly property real share: count > 0 ? free / count : 0
        readonly property var labels: picker.chips.map(function (chip) { return Math.ceil(labelMetrics.advanceWidth(chip.label)) + 1 })
        readonly property real labelsSum: labels.reduce(function (sum, w) { return sum + w }, 0)
        readonly property bool equal: labels.every(function (w) { return w + 2 * row.padding <= row.share })
        readonly property bool oneLine: labelsSum + count * row.padding <= free
        function chipWidth(i) {
            if (equal)
                return share
            if (oneLine)
                return labels[i] + (free - labelsSum) / count
            return Math.min(labels[i] + 2 * padding, width)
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
