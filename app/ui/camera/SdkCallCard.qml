import QtQuick
import Vorlen.Example

// The kit calls the current settings amount to, with Copy, over the camera status line and where the preview came from.
Rectangle {
    id: card
    property var model
    property var snap: ({})
    property string mode: "photo"
    readonly property bool failed: (mode === "video" ? snap.cameraStatusFailedVideo : snap.cameraStatusFailed) === true
    // "ok" only for a camera that can capture now; a line of no camera, or of glasses still to connect, is a notice.
    readonly property string tone: (mode === "video" ? snap.cameraStatusToneVideo : snap.cameraStatusTone)
                                   || (failed ? "failed" : "notice")
    readonly property color statusColor: tone === "failed" ? Theme.red : tone === "notice" ? Theme.amber : Theme.greenAccent
    objectName: "sdkCard"
    implicitHeight: console.height + status.height
    radius: 22
    color: "transparent"
    clip: true

    Rectangle {
        id: console
        width: parent.width
        height: consoleColumn.implicitHeight + 28
        color: Theme.ink
        Column {
            id: consoleColumn
            x: 16; y: 14
            width: parent.width - 32
            spacing: 8
            Item {
                width: parent.width
                height: copyButton.height
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText; text: "SDK CALL"
                    font.family: Theme.fontFamily; font.pixelSize: 9; font.weight: Font.Bold; font.letterSpacing: 1.1
                    color: Theme.greenAccent
                }
                CopyButton {
                    id: copyButton
                    anchors.right: parent.right
                    model: card.model
                    onCopyTapped: card.model.act("copyCameraSdkCall", card.mode)
                }
            }
            Text {
                objectName: "sdkSample"
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: (card.mode === "video" ? card.snap.sdkSampleVideo : card.snap.sdkSamplePhoto) || ""
                font.family: Theme.monoFamily; font.pixelSize: 11
                color: Theme.consoleText
            }
        }
    }
    Rectangle {
        id: status
        y: console.height
        width: parent.width
        height: statusRow.implicitHeight + 24
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.white(0.7) }
            GradientStop { position: 1; color: Theme.white(0.5) }
        }
        Row {
            id: statusRow
            x: 16; y: 12
            width: parent.width - 32
            spacing: 10
            Rectangle {
                objectName: "statusBadge"
                width: 22; height: 22; radius: 11
                anchors.verticalCenter: parent.verticalCenter
                color: Qt.rgba(card.statusColor.r, card.statusColor.g, card.statusColor.b, 0.16)
                Icon {
                    objectName: "statusSymbol"
                    anchors.centerIn: parent
                    name: card.tone === "failed" ? "xmark" : card.tone === "notice" ? "exclamationmark.triangle" : "checkmark"
                    size: 10; weight: Font.Black; color: card.statusColor
                }
            }
            Column {
                width: parent.width - 32
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1
                Text {
                    objectName: "sdkCameraStatus"
                    width: parent.width; wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: (card.mode === "video" ? card.snap.cameraStatusTextVideo : card.snap.cameraStatusText) || ""
                    font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.DemiBold; color: Theme.ink
                }
                Text {
                    objectName: "sdkStatusDetail"
                    width: parent.width; wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: (card.mode === "video" ? card.snap.sdkStatusDetailVideo : card.snap.sdkStatusDetailPhoto) || ""
                    font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium; color: Theme.muted
                }
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: 22
        color: "transparent"
        border.width: 1
        border.color: Theme.white(0.7)
    }
}
