import QtQuick
import Vorlen.Example

// The uploaded video with its own control bar: play/pause, elapsed time, scrubber and total time. The numbers come
// from the player's rules (position, duration, isPlaying); taps and drags go back to them.
Rectangle {
    id: player
    property string url
    property real position: 0
    property real duration: 0
    property bool isPlaying: true
    signal togglePlayback()
    signal scrubbed(real seconds)
    signal seekingChanged(bool seeking)
    objectName: "videoPreviewPlayer"
    color: "#101820"

    function playbackLabel(seconds) {
        var s = Math.max(0, Math.floor(seconds))
        var rest = s % 60
        return Math.floor(s / 60) + ":" + (rest < 10 ? "0" : "") + rest
    }

    Rectangle {
        x: 10
        width: parent.width - 20
        height: bar.implicitHeight + 14
        y: parent.height - 10 - height
        radius: 14
        color: Theme.hex(0x061014, 0.72)
        border.width: 1
        border.color: Theme.white(0.2)
        Row {
            id: bar
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 16
            spacing: 8
            Rectangle {
                objectName: "playPauseButton"
                width: 28; height: 28; radius: 14
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.white(0.18)
                border.width: 1; border.color: Theme.white(0.2)
                Icon {
                    objectName: "playPauseSymbol"
                    anchors.centerIn: parent
                    name: player.isPlaying ? "pause.fill" : "play.fill"
                    size: 12; weight: Font.Bold; color: "white"
                }
                TapHandler { onTapped: player.togglePlayback() }
            }
            Text {
                objectName: "elapsedLabel"
                width: 38
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: player.playbackLabel(player.position)
                font.family: Theme.monoFamily; font.pixelSize: 10; font.weight: Font.Bold; color: "white"
            }
            CameraSlider {
                objectName: "scrubber"
                width: bar.width - 28 - 38 - 38 - 24
                anchors.verticalCenter: parent.verticalCenter
                from: 0
                to: Math.max(player.duration, 1)
                value: Math.min(player.position, Math.max(player.duration, 1))
                tint: Theme.greenSoft
                enabled: player.duration > 0
                onMoved: (v) => player.scrubbed(v)
                onEditingChanged: (editing) => player.seekingChanged(editing)
            }
            Text {
                objectName: "totalLabel"
                width: 38
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: player.duration > 0 ? player.playbackLabel(player.duration) : "--:--"
                font.family: Theme.monoFamily; font.pixelSize: 10; font.weight: Font.Bold; color: "white"
            }
        }
    }
}
