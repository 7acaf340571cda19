import QtQuick

// One tag chip of the Console tab: dot, label and count; tinted while its tag is the filter.
Rectangle {
    id: chip
    property color dotColor
    property color labelColor
    property string label
    property string count
    property bool active: false
    signal clicked()

    objectName: "chip_" + label
    implicitWidth: row.implicitWidth + 26
    implicitHeight: Math.max(36, row.implicitHeight) + 16
    radius: height / 2
    color: active ? Qt.rgba(dotColor.r, dotColor.g, dotColor.b, 0.14) : Theme.white(0.6)
    border.width: 1
    border.color: active ? Qt.rgba(dotColor.r, dotColor.g, dotColor.b, 0.35) : Theme.white(0.75)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Rectangle { width: 6; height: 6; radius: 3; color: chip.dotColor; anchors.verticalCenter: parent.verticalCenter }
        Text {
            objectName: "chipLabel"
            textFormat: Text.PlainText
            text: chip.label
            font.family: Theme.fontFamily
            font.pixelSize: 12
            font.weight: Font.DemiBold
            font.letterSpacing: 0.5
            color: chip.labelColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "chipCount"
            textFormat: Text.PlainText
            text: chip.count
            font.family: Theme.fontFamily
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Theme.muted
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    TapHandler { onTapped: chip.clicked() }
}
