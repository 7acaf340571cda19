import QtQuick
import Vorlen.Example

// The preview surface (placeholder, phone receiver or a server's preview page) with its chrome, and the one button
// that starts and ends streams.
GlassCard {
    id: card
    property var snap: ({})
    readonly property var bars: [18, 32, 48, 24, 40, 56, 30, 44, 22, 36, 50, 28, 40]
    readonly property string surface: snap.previewSurface || "placeholder"
    readonly property bool active: snap.streamActive === true
    // The two server surfaces; tests hand stubs with an `address` property in their place. The web engine's page is
    // compiled only when it first shows: its import loads the web engine, which stays in memory from then on.
    property Component hlsPage: Component { HlsPreviewView {} }
    property Component webrtcPage: surface === "webrtcPage" ? Qt.createComponent("WebRtcPreviewView.qml") : null
    signal streamTapped()

    objectName: "streamPreviewCard"
    corner: 28
    topPadding: 8; leftPadding: 8; bottomPadding: 14; rightPadding: 8

    Item {
        id: surfaceArea
        objectName: "previewSurface"
        width: parent.width
        height: 160

        // The phone receiver's newest picture, read from the app's frame store about 30 times a second while shown;
        // black until the first frame. A surface shown again starts with the latest picture.
        Rectangle {
            objectName: "phoneReceiverSurface"
            visible: card.surface === "phoneReceiver"
            anchors.fill: parent
            radius: 22
            color: "black"
            clip: true
            Image {
                id: phoneImage
                objectName: "phoneReceiverImage"
                property int tick: 0
                anchors.fill: parent
                fillMode: Image.PreserveAspectFit
                cache: false
                source: parent.visible ? "image://phone-receiver/" + tick : ""
            }
            Timer {
                interval: 33
                repeat: true
                running: parent.visible
                onTriggered: phoneImage.tick += 1
            }
        }
        // A server's preview, handed its address: the HLS playlist in the media player, or the WebRTC player page in
        // the web engine. Each surface is made when shown and dropped when hidden.
        Loader {
            objectName: "hlsPreviewLoader"
            active: card.surface === "hlsPage"
            visible: active
            anchors.fill: parent
            sourceComponent: card.hlsPage
            onLoaded: item.address = Qt.binding(function () { return card.snap.livePreviewUrl || "" })
        }
        Loader {
            objectName: "webrtcPreviewLoader"
            active: card.surface === "webrtcPage"
            visible: active
            anchors.fill: parent
            sourceComponent: card.webrtcPage
            onLoaded: item.address = Qt.binding(function () { return card.snap.livePreviewUrl || "" })
        }
        Rectangle {
            objectName: "placeholderSurface"
            visible: card.surface === "placeholder"
            anchors.fill: parent
            radius: 22
            clip: true
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Theme.hex(0x163A26) }
                GradientStop { position: 0.33; color: Theme.hex(0x26583E) }
                GradientStop { position: 0.66; color: Theme.hex(0x7DD89E) }
                GradientStop { position: 1; color: Theme.hex(0x3F8F5C) }
            }
            Text {
                objectName: "previewBusyText"
                visible: card.snap.previewBusy === true
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 42
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: "Starting stream...\nWaiting for preview"
                font.family: Theme.fontFamily; font.pixelSize: 16; font.weight: Font.DemiBold
                color: "white"
            }
            Row {
                objectName: "previewBars"
                visible: card.snap.previewBusy !== true
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 56
                spacing: 5
                Repeater {
                    model: card.bars
                    Rectangle {
                        required property int index
                        required property var modelData
                        anchors.bottom: parent.bottom
                        width: 5
                        height: modelData
                        radius: 3
                        color: index % 3 === 2 ? "white" : Qt.rgba(1, 1, 1, 0.85)
                    }
                }
            }
        }

        // The chrome over every surface: badge and elapsed time on top, the detail line at the bottom.
        Rectangle {
            id: badge
            objectName: "previewBadge"
            x: 14; y: 14
            width: badgeRow.implicitWidth + 22
            height: badgeRow.implicitHeight + 12
            radius: height / 2
            color: Qt.rgba(0, 0, 0, 0.45)
            border.color: Qt.rgba(1, 1, 1, 0.18)
            border.width: 1
            Row {
                id: badgeRow
                anchors.centerIn: parent
                spacing: 6
                Rectangle {
                    objectName: "previewBadgeDot"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 7; height: 7; radius: 3.5
                    color: badgeText.text === "READY" ? Theme.greenSoft : (badgeText.text === "OFFLINE" ? Theme.muted : Theme.redLive)
                }
                Text {
                    id: badgeText
                    objectName: "previewBadgeText"
                    textFormat: Text.PlainText
                    text: card.snap.previewBadge || ""
                    font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Bold
                    font.letterSpacing: 0.8
                    color: "white"
                }
            }
        }
        // On a backing of its own, as the badge is: white text alone vanishes over a light picture. Only a stream
        // that runs or starts has a time to count.
        Rectangle {
            objectName: "previewElapsedBacking"
            visible: card.active || card.snap.streamStarting === true
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: badge.verticalCenter
            width: elapsed.implicitWidth + 18
            height: elapsed.implicitHeight + 8
            radius: height / 2
            color: Qt.rgba(0, 0, 0, 0.45)
            border.color: Qt.rgba(1, 1, 1, 0.18)
            border.width: 1
            Text {
                id: elapsed
                objectName: "previewElapsed"
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: card.snap.streamElapsed || "00:00:00"
                font.family: Theme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold
                color: "white"
            }
        }
        Text {
            objectName: "previewDetail"
            visible: text !== ""
            x: 14
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 14
            width: parent.width - 28
            textFormat: Text.PlainText
            // A refusal's or a lost preview's reason is longer than the card is wide.
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            text: card.snap.previewDetail || ""
            font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium
            color: Qt.rgba(1, 1, 1, 0.85)
        }
    }

    Item { width: parent.width; height: 14 }

    Rectangle {
        id: button
        objectName: "streamButton"
        x: 6
        width: parent.width - 12
        height: buttonRow.implicitHeight + 32
        radius: 18
        enabled: card.snap.streamButtonDisabled !== true
        opacity: enabled ? 1 : 0.55
        gradient: Gradient {
            GradientStop { position: 0; color: card.active ? Theme.hex(0xDE3A30) : Theme.hex(0x26473A) }
            GradientStop { position: 1; color: card.active ? Theme.hex(0xC43B30) : Theme.hex(0x1F3A2A) }
        }
        Row {
            id: buttonRow
            anchors.centerIn: parent
            spacing: 10
            Rectangle {
                objectName: "stopMark"
                visible: card.active
                anchors.verticalCenter: parent.verticalCenter
                width: 12; height: 12; radius: 3
                color: "white"
            }
            Icon {
                objectName: "playIcon"
                visible: !card.active
                anchors.verticalCenter: parent.verticalCenter
                name: "play.fill"; size: 18; weight: Font.Bold; color: "white"
            }
            Text {
                objectName: "streamButtonTitle"
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: card.snap.streamButtonTitle || ""
                font.family: Theme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold
                color: "white"
            }
        }
        readonly property bool takesTaps: streamTaps.settled
        SecondTapGuard { id: streamTaps; title: card.snap.streamButtonTitle || "" }
        TapHandler { onTapped: if (streamTaps.take()) card.streamTapped() }
    }
}
