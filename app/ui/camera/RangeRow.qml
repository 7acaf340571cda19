import QtQuick
import Vorlen.Example

// Lowest value, a preset button in the middle, highest value.
Item {
    id: row
    property string low
    property string preset
    property string high
    property bool locked: false
    signal presetTapped()
    implicitHeight: presetText.implicitHeight

    Text {
        textFormat: Text.PlainText; text: row.low
        font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.DemiBold; color: Theme.muted
    }
    Text {
        id: presetText
        objectName: "presetButton"
        anchors.horizontalCenter: parent.horizontalCenter
        textFormat: Text.PlainText; text: row.preset
        font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.DemiBold
        color: row.locked ? Theme.muted : Theme.greenAccent
        TapHandler { enabled: !row.locked; onTapped: row.presetTapped() }
    }
    Text {
        anchors.right: parent.right
        textFormat: Text.PlainText; text: row.high
        font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.DemiBold; color: Theme.muted
    }
}
