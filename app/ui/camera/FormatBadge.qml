import QtQuick
import Vorlen.Example

// The small dark capsule over an empty preview: a dot and the format with what the preview waits on.
Rectangle {
    id: badge
    property string label
    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 10
    radius: height / 2
    color: Qt.rgba(0, 0, 0, 0.35)
    border.width: 1
    border.color: Theme.white(0.18)
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Rectangle {
            objectName: "formatBadgeDot"
            width: 5; height: 5; radius: 2.5
            anchors.verticalCenter: parent.verticalCenter
            // Green only while a picture may come; grey without a camera or glasses, amber where none came.
            color: /no (camera|glasses)|offline/.test(badge.label) ? Theme.muted
                 : /no (photo|video)/.test(badge.label) ? Theme.amber : Theme.greenSoft
        }
        Text {
            textFormat: Text.PlainText
            text: badge.label
            font.family: Theme.fontFamily; font.pixelSize: 10; font.weight: Font.DemiBold; font.letterSpacing: 0.5
            color: "white"
        }
    }
}
