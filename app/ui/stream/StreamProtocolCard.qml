import QtQuick
import Vorlen.Example

// Where the glasses publish: the server switch, then in server mode the protocol strip and the address, in phone
// mode the receiver's row; then the frame rate and, in server mode, the setup hint.
GlassCard {
    id: card
    property var snap: ({})
    readonly property bool server: snap.streamCloudServerEnabled === true
    readonly property bool active: snap.streamActive === true
    readonly property int fps: snap.streamFps || 15
    // Glasses that cannot stream take neither destination nor frame rate: only what the note says is kept stays open.
    readonly property bool streams: snap.streamAvailable !== false
    signal acted(string name, var argument)

    function focusAddress() { address.forceActiveFocus() }

    objectName: "streamProtocolCard"
    corner: 22
    padding: 16

    Item {
        objectName: "serverSwitchRow"
        width: parent.width
        height: 32
        Text {
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: "Use cloud server"
            font.family: Theme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold
            color: card.streams ? Theme.ink : Theme.muted
        }
        Rectangle {
            objectName: "serverSwitch"
            property bool checked: card.server
            enabled: card.streams
            opacity: enabled ? 1 : 0.4
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 50; height: 30; radius: 15
            color: checked ? Theme.greenAccent : Theme.hex(0xE9E9EA)
            Rectangle {
                x: parent.checked ? parent.width - width - 2 : 2
                y: 2
                width: 26; height: 26; radius: 13
                color: "white"
            }
            TapHandler { onTapped: card.acted("setStreamCloudServerEnabled", !card.server) }
        }
    }

    // Glasses that cannot stream: the settings below stay the app's, and the card says they stream nowhere now.
    Text {
        objectName: "streamSettingsNote"
        visible: text !== ""
        topPadding: 8
        width: parent.width
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: card.snap.streamSettingsNote || ""
        font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium
        color: Theme.muted
    }

    Item { width: parent.width; height: 12 }

    Row {
        objectName: "protocolStrip"
        visible: card.server
        width: parent.width
        spacing: 4
        // qmllint disable unqualified
        Repeater {
            model: [{ title: "RTMP", value: "rtmp" }, { title: "SRT", value: "srt" }, { title: "WebRTC", value: "webrtc" }]
            ProtocolTab {
                required property var modelData
                objectName: "protocolTab_" + modelData.value
                width: (card.width - card.leftPadding - card.rightPadding - 8) / 3
                title: modelData.title
                active: card.snap.streamProtocol === modelData.value
                onTapped: card.acted("selectStreamProtocol", modelData.value)
            }
        }
        // qmllint enable unqualified
    }

    Item { visible: card.server; width: parent.width; height: 12 }

    Rectangle {
        objectName: "streamUrlRow"
        visible: card.server
        width: parent.width
        height: 54
        radius: 14
        color: "white"
        border.color: address.activeFocus ? Theme.greenAccent : Theme.hex(0x0E1A14, 0.1)
        border.width: 1
        Text {
            objectName: "streamInputLabel"
            x: 12; y: 8
            textFormat: Text.PlainText
            text: card.snap.streamInputLabel || ""
            font.family: Theme.fontFamily; font.pixelSize: 10; font.weight: Font.Bold; font.letterSpacing: 1.1
            color: Theme.muted
        }
        ModelTextInput {
            id: address
            objectName: "streamUrlField"
            x: 12; y: 26
            width: parent.width - 48
            clip: true
            modelText: card.snap.streamUrl || ""
            font.family: Theme.fontFamily; font.pixelSize: 13; font.weight: Font.Medium
            color: Theme.ink
            // Every edit goes to the view model at once.
            onTextEdited: card.acted("setStreamUrl", text)
        }
        Icon {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "square.and.pencil"; size: 14; color: Theme.muted
        }
    }

    Row {
        objectName: "phoneReceiverRow"
        visible: !card.server
        spacing: 8
        Rectangle {
            objectName: "phoneReceiverDot"
            anchors.verticalCenter: parent.verticalCenter
            width: 8; height: 8; radius: 4
            color: card.snap.directStreamReceiverRunning === true ? Theme.greenAccent : Theme.mutedSoft
        }
        Text {
            objectName: "phoneReceiverText"
            textFormat: Text.PlainText
            text: card.snap.directStreamReceiverRunning === true ? "Phone receiver ready"
                  : card.snap.streamNeedsPair === true ? "No glasses paired: no phone receiver"
                  : card.snap.streamAvailable !== false ? "Phone receiver starts on stream"
                                                        : "No phone receiver: these glasses cannot stream"
            font.family: Theme.fontFamily; font.pixelSize: 13; font.weight: Font.Medium
            color: Theme.ink
        }
    }

    Item { width: parent.width; height: 14 }

    Column {
        objectName: "fpsControl"
        width: parent.width
        spacing: 8
        opacity: card.active || !card.streams ? 0.62 : 1
        Item {
            width: parent.width
            height: fpsValue.implicitHeight
            Text {
                textFormat: Text.PlainText
                text: "STREAM FPS"
                font.family: Theme.fontFamily; font.pixelSize: 10; font.weight: Font.Bold; font.letterSpacing: 1.1
                color: Theme.muted
            }
            Text {
                id: fpsValue
                objectName: "fpsValue"
                anchors.right: parent.right
                textFormat: Text.PlainText
                text: card.fps + " fps"
                font.family: Theme.fontFamily; font.pixelSize: 13; font.weight: Font.Bold
                color: Theme.ink
            }
        }
        Row {
            width: parent.width
            spacing: 10
            StreamSliderNudgeButton {
                objectName: "fpsMinus"
                label: "-"
                enabled: card.streams && !card.active && card.fps > 1
                onTapped: card.acted("setStreamFps", card.fps - 1)
            }
            Item {
                id: track
                objectName: "fpsSlider"
                enabled: card.streams && !card.active
                width: parent.width - 80
                height: 30
                // Values from 1 to 24 in steps of 1; a position rounds to the nearest whole rate.
                function valueAt(x) { return Math.round(1 + Math.max(0, Math.min(1, x / width)) * 23) }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width; height: 4; radius: 2
                    color: Theme.hex(0x0E1A14, 0.1)
                }
                // Locked, the slider greys as a disabled slider does, beside the dimmed step buttons.
                Rectangle {
                    objectName: "fpsSliderFill"
                    anchors.verticalCenter: parent.verticalCenter
                    width: (card.fps - 1) / 23 * parent.width; height: 4; radius: 2
                    color: track.enabled ? Theme.greenAccent : Theme.mutedSoft
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    x: (card.fps - 1) / 23 * (parent.width - width)
                    width: 22; height: 22; radius: 11
                    color: "white"
                    border.color: Theme.hex(0x0E1A14, 0.15)
                }
                TapHandler { onTapped: function (point) { card.acted("setStreamFps", track.valueAt(point.position.x)) } }
            }
            StreamSliderNudgeButton {
                objectName: "fpsPlus"
                label: "+"
                enabled: card.streams && !card.active && card.fps < 24
                onTapped: card.acted("setStreamFps", card.fps + 1)
            }
        }
        Item {
            width: parent.width
            height: scaleStart.implicitHeight
            Text {
                id: scaleStart
                textFormat: Text.PlainText
                text: "1"
                font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium
                color: Theme.muted
            }
            Text {
                objectName: "fpsReadOnlyNote"
                visible: card.active
                anchors.horizontalCenter: parent.horizontalCenter
                textFormat: Text.PlainText
                text: "Read-only while streaming"
                font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium
                color: Theme.muted
            }
            Text {
                anchors.right: parent.right
                textFormat: Text.PlainText
                text: "24"
                font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium
                color: Theme.muted
            }
        }
    }

    Text {
        objectName: "setupHint"
        visible: card.server && text !== ""
        topPadding: 12
        width: parent.width
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: card.snap.setupHint || ""
        font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium
        color: Theme.muted
    }
}
