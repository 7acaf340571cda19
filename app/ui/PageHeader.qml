import QtQuick

// The title line that opens every tab screen.
Item {
    property string title
    objectName: "pageHeader"
    implicitWidth: label.implicitWidth + 32
    implicitHeight: 38 + 14

    Text {
        id: label
        objectName: "pageHeaderTitle"
        anchors.horizontalCenter: parent.horizontalCenter
        y: (38 - height) / 2
        textFormat: Text.PlainText
        text: parent.title
        font.family: Theme.fontFamily
        font.pixelSize: 17
        font.weight: Font.Bold
        font.letterSpacing: -0.17
        color: Theme.ink
    }
}
