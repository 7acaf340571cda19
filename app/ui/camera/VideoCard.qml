import QtQuick
import Vorlen.Example

// The video card: state word, the uploaded video or its placeholder, the record button and the video details.
GlassCard {
    id: card
    property var model
    property var snap: ({})
    property bool detailsExpanded: false
    signal detailsToggled()
    readonly property string videoUrl: snap.videoPreviewUrl || ""
    objectName: "videoCard"
    corner: 22
    padding: 14

    Item {
        width: parent.width
        height: videoCaption.implicitHeight + 12
        Text {
            id: videoCaption
            textFormat: Text.PlainText; text: "VIDEO RECORDING"
            font.family: Theme.fontFamily; font.pixelSize: 10; font.weight: Font.DemiBold; font.letterSpacing: 1.2
            color: Theme.muted
        }
        Text {
            objectName: "videoStateWord"
            anchors.right: parent.right
            anchors.verticalCenter: videoCaption.verticalCenter
            textFormat: Text.PlainText
            text: (card.snap.videoStateLabel || "").toUpperCase()
            font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Bold
            // As on the photo card: a failure in the failure colour; no camera or no glasses are no success.
            color: card.snap.videoStateLabel === "error" ? Theme.red
                 : card.snap.videoStateLabel === "no camera" || card.snap.videoStateLabel === "offline"
                   || card.snap.videoStateLabel === "check upload URL"
                   || card.snap.videoStateLabel === "needs Wi-Fi" || card.snap.videoStateLabel === "checking Wi-Fi" || card.snap.videoStateLabel === "disconnected"
                   || card.snap.videoStateLabel === "stopped" ? Theme.muted
                 : Theme.greenAccent
        }
    }

    Item {
        objectName: "videoPreviewArea"
        width: parent.width
        height: 170
        Rectangle {
            anchors.fill: parent
            radius: 18
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: "#101820" }
                GradientStop { position: 0.5; color: "#21383B" }
                GradientStop { position: 1.0; color: "#357064" }
            }
        }
        Loader {
            objectName: "playerLoader"
            anchors.fill: parent
            active: card.videoUrl !== ""
            // qmllint disable unqualified
            sourceComponent: VideoPreviewPlayer { url: card.videoUrl; radius: 18 }
            // qmllint enable unqualified
        }
        Item {
            objectName: "videoFooter"
            visible: card.videoUrl === ""
            x: 14
            width: parent.width - 28
            height: videoBadge.implicitHeight
            y: parent.height - 14 - height
            FormatBadge { id: videoBadge; objectName: "videoBadge"; label: card.snap.videoPreviewBadge || "MP4 \u00B7 waiting" }
            Text {
                objectName: "videoFooterState"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                // The state word again, so that the empty preview never reads "ready" beside a failure; while
                // recording, with the recording's time so far.
                text: card.snap.videoFooterState
                      || (card.snap.videoRecording === true ? "recording" : (card.snap.videoStateLabel || "ready"))
                font.family: Theme.fontFamily; font.pixelSize: 10; font.weight: Font.Medium; color: Theme.white(0.85)
            }
        }
    }

    Item {
        width: parent.width
        height: recordButton.height + 14
        CaptureButton {
            id: recordButton
            objectName: "recordButton"
            x: 6; y: 14
            width: parent.width - 12
            icon: "video"
            title: card.snap.videoButtonLabel || ""
            topColor: "#223F4D"; bottomColor: "#182C38"
            enabled: card.snap.videoControlsEnabled === true
            onTapped: if (card.model && recordTaps.take()) card.model.act("toggleVideoRecording", null)
            readonly property bool takesTaps: recordTaps.settled
            SecondTapGuard { id: recordTaps; title: recordButton.title }
        }
    }

    // While the stop waits for the glasses, what it waits for and how long it has left.
    Item {
        visible: stopWait.text !== ""
        width: parent.width
        height: visible ? stopWait.implicitHeight + 8 : 0
        Text {
            id: stopWait
            objectName: "videoStopWait"
            x: 6; y: 8
            width: parent.width - 12
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: card.snap.videoStopWait || ""
            font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium; color: Theme.muted
        }
    }

    // A recording the glasses ended by themselves: why, under the button, until the next one starts.
    Item {
        visible: endedLine.text !== ""
        width: parent.width
        height: visible ? endedLine.implicitHeight + 8 : 0
        Text {
            id: endedLine
            objectName: "videoEndedLine"
            x: 6; y: 8
            width: parent.width - 12
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: card.snap.videoEndedLine || ""
            font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.DemiBold; color: Theme.ink
        }
    }

    // A button that an unusable upload address keeps off says so beside it, before any tap.
    Item {
        visible: reason.text !== ""
        width: parent.width
        height: visible ? reason.implicitHeight + 8 : 0
        Text {
            id: reason
            objectName: "videoBlockedReason"
            x: 6; y: 8
            width: parent.width - 12
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: card.snap.videoBlockedReason || ""
            font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.DemiBold; color: Theme.red
        }
    }

    Item {
        width: parent.width
        height: details.height + 12
        CameraDetailsPanel {
            id: details
            objectName: "videoDetails"
            y: 12
            width: parent.width
            caption: "VIDEO DETAILS"
            summary: card.snap.videoDetailsSummary || ""
            rows: card.snap.videoDetailsRows || []
            expanded: card.detailsExpanded
            onToggled: card.detailsToggled()
        }
    }
}
