import QtQuick
import Vorlen.Example

// The kit call that starts the same stream, with a copy button, over the stream's status line and uptime.
Rectangle {
    id: card
    property var model
    property var snap: ({})
    signal copyTapped()

    objectName: "streamSdkCard"
    implicitHeight: panel.height + footer.height
    radius: 22
    color: Theme.ink
    clip: true

    Column {
        id: panel
        x: 16
        y: 14
        width: card.width - 32
        height: implicitHeight + 28
        spacing: 8
        Item {
            width: parent.width
            height: copyButton.height
            Text {
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: "SDK CALL"
                font.family: Theme.fontFamily; font.pixelSize: 9; font.weight: Font.Bold; font.letterSpacing: 1.1
                color: Theme.greenAccent
            }
            CopyButton {
                id: copyButton
                anchors.right: parent.right
                model: card.model
                onCopyTapped: card.copyTapped()
            }
        }
        Text {
            objectName: "sdkCallText"
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: card.snap.sdkCall || ""
            font.family: Theme.monoFamily; font.pixelSize: 11
            color: Theme.consoleText
        }
    }

    Rectangle {
        id: footer
        y: panel.y + panel.height - 14
        width: card.width
        height: footerRow.implicitHeight + 24
        // Opaque: a translucent white over the card's dark ink is the grey the muted uptime line would vanish in.
        gradient: Gradient {
            GradientStop { position: 0; color: "white" }
            GradientStop { position: 1; color: Theme.hex(0xF4F6F4) }
        }
        Row {
            id: footerRow
            anchors.centerIn: parent
            spacing: 10
            Item {
                width: 22; height: 22
                anchors.verticalCenter: parent.verticalCenter
                Rectangle { anchors.fill: parent; radius: 11; color: Theme.hex(0xFF3B30, 0.16) }
                Rectangle { anchors.centerIn: parent; width: 8; height: 8; radius: 4; color: Theme.red }
            }
            // Centred while it fits; a longer status wraps within the card instead of running past both edges.
            Column {
                spacing: 1
                width: Math.min(Math.max(statusLine.implicitWidth, uptimeLine.implicitWidth), card.width - 22 - 10 - 32)
                Text {
                    id: statusLine
                    objectName: "streamStatusText"
                    width: parent.width
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: card.snap.streamStatus || ""
                    font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.DemiBold
                    color: Theme.ink
                }
                Text {
                    id: uptimeLine
                    objectName: "uptimeText"
                    width: parent.width
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: card.snap.uptimeText || ""
                    font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium
                    color: Theme.muted
                }
            }
        }
    }
}
