import QtQuick
import Vorlen.Example

// The photo card: state word, the last photo or its placeholder, the glasses hotspot help while it is needed, the
// capture button, the scan mode tile and the photo details.
GlassCard {
    id: card
    property var model
    property var snap: ({})
    property bool detailsExpanded: false
    signal detailsToggled()
    readonly property string imageFile: snap.photoPreviewImage || ""
    readonly property string previewUrl: snap.photoPreviewUrl || ""
    readonly property string reachability: snap.galleryReachability || "unknown"
    readonly property string stateWord: snap.photoStateLabel || ""
    function act(name) { if (card.model) card.model.act(name, null) }
    objectName: "previewCard"
    topPadding: 8; leftPadding: 8; bottomPadding: 14; rightPadding: 8

    Item {
        width: parent.width
        height: photoCaption.implicitHeight + 14
        Item {
            x: 8; y: 4
            width: parent.width - 16
            height: photoCaption.implicitHeight
            Text {
                id: photoCaption
                textFormat: Text.PlainText; text: "PHOTO"
                font.family: Theme.fontFamily; font.pixelSize: 10; font.weight: Font.DemiBold; font.letterSpacing: 1.2
                color: Theme.muted
            }
            Text {
                objectName: "photoStateWord"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: card.stateWord.toUpperCase()
                font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Bold
                // A failed photo in the failure colour; glasses without a camera or none at all are no success.
                color: card.stateWord === "error" ? Theme.red
                     : card.stateWord === "no camera" || card.stateWord === "offline"
                       || card.stateWord === "check upload URL" ? Theme.muted : Theme.greenAccent
            }
        }
    }

    Item {
        objectName: "previewArea"
        width: parent.width
        height: 160
        Rectangle {
            anchors.fill: parent
            radius: 22
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: "#1F4A33" }
                GradientStop { position: 0.25; color: "#3A8A56" }
                GradientStop { position: 0.5; color: "#7DD89E" }
                GradientStop { position: 0.75; color: "#26B870" }
                GradientStop { position: 1.0; color: "#163A26" }
            }
        }
        // The phone's own image wins; a server's preview loads in the background and shows nothing until it has.
        Image {
            objectName: "photoImage"
            anchors.fill: parent
            visible: card.imageFile !== "" || card.previewUrl !== ""
            source: card.imageFile !== "" ? card.imageFile : card.previewUrl
            asynchronous: card.imageFile === ""
            cache: false
            fillMode: Image.PreserveAspectCrop
            clip: true
        }
        Item {
            objectName: "savedOnGlassesOverlay"
            anchors.fill: parent
            visible: card.snap.waitingForGlassesPreview === true
            Column {
                anchors.centerIn: parent
                width: parent.width - 48
                spacing: 3
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 42; height: 42; radius: 21
                    color: Theme.white(0.18)
                    border.width: 1; border.color: Theme.white(0.28)
                    Icon { anchors.centerIn: parent; name: "checkmark"; size: 20; weight: Font.Bold; color: "white" }
                }
                Item { width: 1; height: 7 }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    textFormat: Text.PlainText; text: "Photo saved on glasses"
                    font.family: Theme.fontFamily; font.pixelSize: 15; font.weight: Font.Bold; color: "white"
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText; text: "Downloading the saved photo preview."
                    font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.DemiBold; color: Theme.white(0.82)
                }
            }
        }
        Item {
            objectName: "emptyDecoration"
            anchors.fill: parent
            visible: card.snap.waitingForGlassesPreview !== true && card.imageFile === "" && card.previewUrl === ""
            clip: true
            Rectangle { x: 200; y: parent.height - 80 - 30; width: 80; height: 80; radius: 40; color: Theme.white(0.55) }
            Rectangle {
                y: parent.height - 90 + 70
                width: parent.width; height: 90; radius: 22
                gradient: Gradient {
                    GradientStop { position: 0; color: "transparent" }
                    GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.3) }
                }
            }
            Item {
                x: 14
                width: parent.width - 28
                height: badge.implicitHeight
                y: parent.height - 14 - height
                FormatBadge { id: badge; objectName: "photoBadge"; label: card.snap.photoPreviewBadge || "JPEG \u00B7 waiting" }
                // The state word again, so that the empty preview never reads "ready" beside a failure.
                Text {
                    objectName: "photoFooterWord"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText; text: card.stateWord
                    font.family: Theme.fontFamily; font.pixelSize: 10; font.weight: Font.Medium; color: Theme.white(0.85)
                }
            }
        }
    }

    Item {
        objectName: "hotspotPanelSlot"
        visible: card.snap.needsGlassesHotspotSetup === true
        width: parent.width
        height: visible ? hotspot.height + 10 : 0
        Rectangle {
            id: hotspot
            objectName: "hotspotPanel"
            x: 6; y: 10
            width: parent.width - 12
            height: hotspotColumn.implicitHeight + 22
            radius: 14
            color: Theme.hex(0x0E1A14, 0.04)
            border.width: 1; border.color: Theme.hex(0x0E1A14, 0.08)
            Column {
                id: hotspotColumn
                x: 12; y: 11
                width: parent.width - 24
                spacing: 8
                Item {
                    width: parent.width
                    height: Math.max(hotspotTexts.implicitHeight, chips.implicitHeight)
                    Column {
                        id: hotspotTexts
                        width: parent.width - chips.width - 6
                        spacing: 1
                        Text {
                            textFormat: Text.PlainText; text: "Glasses hotspot"
                            font.family: Theme.fontFamily; font.pixelSize: 13; font.weight: Font.Bold; color: Theme.ink
                        }
                        Text {
                            objectName: "hotspotNetworkLine"
                            width: parent.width; wrapMode: Text.Wrap
                            textFormat: Text.PlainText; text: card.snap.hotspotNetworkLine || ""
                            font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.DemiBold; color: Theme.muted
                        }
                        Text {
                            objectName: "hotspotPasswordLine"
                            width: parent.width; wrapMode: Text.Wrap
                            textFormat: Text.PlainText; text: card.snap.hotspotPasswordLine || ""
                            font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.DemiBold; color: Theme.muted
                        }
                    }
                    Column {
                        id: chips
                        anchors.right: parent.right
                        spacing: 5
                        HotspotActionChip { objectName: "retryChip"; anchors.right: parent.right; title: "Retry"; onTapped: card.act("prepareGlassesPhotoPreview") }
                        HotspotActionChip { objectName: "manualSetupChip"; anchors.right: parent.right; title: "Manual setup"; onTapped: card.act("openWifiSettings") }
                        HotspotActionChip { objectName: "copyPasswordChip"; anchors.right: parent.right; title: "Copy password"; onTapped: card.act("copyGalleryHotspotPassword") }
                    }
                }
                Text {
                    objectName: "galleryStatusLine"
                    width: parent.width
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: card.snap.galleryServerStatus || ""
                    font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.DemiBold
                    color: card.reachability === "reachable" ? Theme.greenAccent
                                                             : card.reachability === "unreachable" ? Theme.red : Theme.muted
                }
            }
        }
    }

    Item {
        width: parent.width
        height: captureButton.height + 14
        CaptureButton {
            id: captureButton
            objectName: "captureButton"
            x: 6; y: 14
            width: parent.width - 12
            icon: "camera"
            title: card.snap.captureButtonTitle || ""
            topColor: "#26473A"; bottomColor: "#1F3A2A"
            enabled: card.snap.photoControlsEnabled === true
            onTapped: card.act("captureAndUpload")
        }
    }

    // A capture to the media server that an unusable address keeps off says so beside the button.
    Item {
        visible: photoReason.text !== ""
        width: parent.width
        height: visible ? photoReason.implicitHeight + 8 : 0
        Text {
            id: photoReason
            objectName: "photoBlockedReason"
            x: 6; y: 8
            width: parent.width - 12
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: card.snap.photoBlockedReason || ""
            font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.DemiBold; color: Theme.red
        }
    }

    ScanModeSettingsCard { width: parent.width; model: card.model; snap: card.snap }

    Item {
        width: parent.width
        height: details.height + 12
        CameraDetailsPanel {
            id: details
            objectName: "photoDetails"
            x: 6; y: 12
            width: parent.width - 12
            caption: "PHOTO DETAILS"
            summary: card.snap.photoDetailsSummary || ""
            rows: card.snap.photoDetailsRows || []
            expanded: card.detailsExpanded
            onToggled: card.detailsToggled()
        }
    }
}
