import QtQuick
import QtMultimedia
import Vorlen.Example

// The uploaded video, muted and cropped to fill, with its own control bar: play/pause, elapsed time, scrubber and
// total time. The numbers come from the player's rules (position, duration, isPlaying); taps and drags go back to
// them. `platformPlayer` is the media player the rules drive: the picture's own one unless a test hands another.
Rectangle {
    id: player
    property string url
    property QtObject platformPlayer: mediaPlayer
    property real position: rules.position
    property real duration: rules.duration
    property bool isPlaying: rules.isPlaying
    // The player's reason when it cannot play the video; empty while it plays.
    readonly property string failure: rules.failure
    signal togglePlayback()
    signal scrubbed(real seconds)
    signal seekingChanged(bool seeking)
    objectName: "videoPreviewPlayer"
    color: "#101820"
    clip: true

    onTogglePlayback: rules.togglePlayback()
    onScrubbed: (seconds) => rules.scrub(seconds)
    onSeekingChanged: (seeking) => rules.setSeeking(seeking)
    onVisibleChanged: visible ? rules.appear() : rules.disappear()
    Component.onCompleted: if (visible) rules.appear()
    Component.onDestruction: rules.disappear()

    VideoPreviewController {
        id: rules
        objectName: "videoPreviewRules"
        player: player.platformPlayer
        url: player.url
    }
    MediaPlayer {
        id: mediaPlayer
        objectName: "mediaPlayer"
        // The software renderer cannot draw VideoOutput's frames; there the painted picture shows them.
        videoOutput: player.GraphicsInfo.api === GraphicsInfo.Software ? paintedOutput : videoOutput
    }
    VideoOutput {
        id: videoOutput
        objectName: "videoOutput"
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectCrop
    }
    PaintedVideoOutput {
        id: paintedOutput
        objectName: "paintedVideoOutput"
        anchors.fill: parent
        fillMode: Qt.KeepAspectRatioByExpanding
    }

    // Said over the black picture, so that a video that does not play tells why.
    Text {
        objectName: "playerFailureText"
        visible: player.failure !== ""
        x: 16
        y: 14
        width: parent.width - 32
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: "This video cannot be played: " + player.failure
        font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.DemiBold
        color: "white"
    }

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
