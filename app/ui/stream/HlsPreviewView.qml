import QtQuick
import QtMultimedia
import Vorlen.Example

// The HLS playlist of an RTMP or SRT stream in the platform's media player, loaded again after each failure until it
// plays. A redraw with the same address leaves the player alone.
Rectangle {
    id: view
    property string address: ""
    readonly property alias controller: controller
    // Set once the playlist of the current load was read, so a later error counts as a lost stream.
    property bool loaded: false

    objectName: "hlsPreviewView"
    color: "black"
    radius: 22
    clip: true

    HlsPreviewController {
        id: controller
        url: view.address
    }
    MediaPlayer {
        id: player
        source: controller.source
        // The software renderer cannot draw VideoOutput's frames; there the painted picture shows them.
        videoOutput: view.GraphicsInfo.api === GraphicsInfo.Software ? paintedOutput : output
        onSourceChanged: {
            view.loaded = false
            play()
        }
        onMediaStatusChanged: {
            if (mediaStatus === MediaPlayer.LoadedMedia || mediaStatus === MediaPlayer.BufferedMedia)
                view.loaded = true
            if (mediaStatus === MediaPlayer.BufferedMedia && playbackState === MediaPlayer.PlayingState)
                controller.playing()
            else if (mediaStatus === MediaPlayer.StalledMedia || mediaStatus === MediaPlayer.EndOfMedia)
                controller.errorOrStall()
            else if (mediaStatus === MediaPlayer.InvalidMedia)
                controller.loadFailed()
        }
        onPlaybackStateChanged: {
            if (playbackState === MediaPlayer.PlayingState && mediaStatus === MediaPlayer.BufferedMedia)
                controller.playing()
        }
        onErrorOccurred: {
            if (view.loaded)
                controller.errorOrStall()
            else
                controller.loadFailed()
        }
    }
    VideoOutput {
        id: output
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectFit
    }
    PaintedVideoOutput {
        id: paintedOutput
        anchors.fill: parent
        fillMode: Qt.KeepAspectRatio
    }
    Text {
        objectName: "hlsPreviewMessage"
        visible: text !== ""
        anchors.centerIn: parent
        textFormat: Text.PlainText
        text: controller.message
        font.family: Theme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold
        color: Qt.rgba(1, 1, 1, 0.85)
    }
}
