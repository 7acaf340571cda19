import QtQuick
import Vorlen.Example

// Recording the glasses' microphone, playing it back, voice activity and the speaking status.
GlassCard {
    id: card
    property var snap: ({})
    property bool connected: false
    signal action(string name, var argument)
    readonly property bool recording: snap.micRecording === true
    readonly property bool playing: snap.micPlaying === true
    // Glasses that detect no speech have no switch for it and report no speaking, also while they are away.
    readonly property bool speechDetection: snap.speechDetectionAvailable !== false
    readonly property bool vad: snap.voiceActivityDetectionEnabled === true && speechDetection
    readonly property bool speaking: snap.speaking === true
    // The glasses report speech only with their detection on and their microphone recording; otherwise the row
    // claims nothing.
    readonly property bool listening: connected && vad && recording
    objectName: "microphoneCard"
    corner: 22
    padding: 16
    opacity: connected ? 1 : 0.55

    component MicButton: Item {
        id: button
        property string systemName
        property bool active: false
        signal tapped()
        width: 44; height: 44
        opacity: enabled ? 1 : 0.42
        Rectangle { id: disc; anchors.fill: parent; radius: 22; color: button.active ? Theme.greenInk : "white" }
        Shadow { target: disc; verticalOffset: 4; radius: 8; color: Qt.rgba(0, 0, 0, 0.05) }
        Icon {
            anchors.centerIn: parent; name: button.systemName; size: 15; weight: Font.Bold
            color: button.active ? "white" : Theme.greenInk
        }
        MouseArea { anchors.fill: parent; onClicked: button.tapped() }
    }

    Item {
        width: parent.width
        height: 44 + 10
        IconTileSm { systemName: "mic"; y: (44 - height) / 2 }
        Row {
            anchors.right: parent.right
            spacing: 6
            MicButton {
                id: recordButton
                objectName: "micRecordButton"
                systemName: card.recording ? "stop.fill" : "record.circle.fill"
                active: card.recording
                enabled: card.connected && card.snap.microphoneAvailable !== false
                // Record turns into Stop under the finger: the second tap of a double tap was meant for Record.
                onTapped: if (recordTaps.take()) card.action("toggleMic", null)
                readonly property bool takesTaps: recordTaps.settled
                SecondTapGuard { id: recordTaps; title: recordButton.systemName }
            }
            MicButton {
                id: playButton
                objectName: "micPlayButton"
                systemName: card.playing ? "stop.fill" : "play.fill"
                active: card.playing
                enabled: card.snap.micPlayEnabled === true
                // Play turns into Stop under the finger as Record does.
                onTapped: if (playTaps.take()) card.action("playMicRecording", null)
                readonly property bool takesTaps: playTaps.settled
                SecondTapGuard { id: playTaps; title: playButton.systemName }
            }
            Item {
                id: vadToggle
                objectName: "vadToggle"
                enabled: card.connected && card.speechDetection
                opacity: enabled ? 1 : 0.42
                width: Math.max(66, vadLabel.implicitWidth + 16); height: 44
                Rectangle {
                    anchors.fill: parent; radius: height / 2
                    color: card.vad ? Theme.hex(0x34C759, 0.16) : Theme.hex(0x0E1A14, 0.04)
                    border.width: 1
                    border.color: card.vad ? Theme.hex(0x34C759, 0.34) : Theme.hex(0x0E1A14, 0.08)
                }
                Text {
                    id: vadLabel
                    objectName: "vadLabel"
                    anchors.centerIn: parent
                    textFormat: Text.PlainText; text: !card.speechDetection ? "No VAD" : card.vad ? "VAD on" : "VAD off"
                    font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Bold
                    color: card.vad ? Theme.greenInk : Theme.muted
                }
                // The wanted value is read when tapped.
                MouseArea { anchors.fill: parent; onClicked: card.action("setVoiceActivityDetectionEnabled", !card.vad) }
            }
        }
    }
    Column {
        width: parent.width
        spacing: 2
        Text {
            textFormat: Text.PlainText; text: "Microphone"
            font.family: Theme.fontFamily; font.pixelSize: 16; font.weight: Font.Bold; color: Theme.ink
        }
        Text {
            objectName: "micStatus"
            width: parent.width; wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight
            textFormat: Text.PlainText; text: card.snap.micStatusText || ""
            font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium
            color: card.recording || card.playing ? Theme.greenAccent : Theme.muted
        }
        Item {
            width: parent.width; height: 6 + speechRow.height
            Rectangle {
                id: speechRow
                objectName: "speakingRow"
                y: 6
                width: speechItems.implicitWidth + 20; height: speechItems.implicitHeight + 14; radius: 12
                color: Theme.hex(0x0E1A14, 0.04)
                Row {
                    id: speechItems
                    x: 10; anchors.verticalCenter: parent.verticalCenter
                    spacing: 7
                    Rectangle {
                        objectName: "speakingDot"
                        width: 8; height: 8; radius: 4; anchors.verticalCenter: parent.verticalCenter
                        color: !card.listening ? Theme.muted : card.speaking ? Theme.greenAccent : Theme.red
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        textFormat: Text.PlainText; text: "Speech"
                        font.family: Theme.fontFamily; font.pixelSize: 10; font.weight: Font.Bold; font.letterSpacing: 0.6
                        color: Theme.muted
                    }
                    Text {
                        objectName: "speakingLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        textFormat: Text.PlainText
                        text: !card.speechDetection ? (card.snap.speechDetectionNote || "")
                              : !card.listening ? "off"
                              : card.speaking ? "Speaking" : "Not speaking"
                        font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.DemiBold
                        color: !card.listening ? Theme.muted : card.speaking ? Theme.greenAccent : Theme.red
                    }
                }
            }
        }
        Item {
            width: parent.width; height: 4 + settingsButton.height
            Rectangle {
                id: settingsButton
                objectName: "bluetoothSettingsButton"
                // Nothing to route from glasses without a microphone; the status line says so.
                enabled: !(card.connected && card.snap.microphoneAvailable === false)
                opacity: enabled ? 1 : 0.42
                y: 4
                width: settingsLabel.implicitWidth + 16; height: settingsLabel.implicitHeight + 10; radius: height / 2
                color: Theme.hex(0x34C759, 0.14)
                Text {
                    id: settingsLabel
                    anchors.centerIn: parent
                    textFormat: Text.PlainText; text: "Bluetooth settings"
                    font.family: Theme.fontFamily; font.pixelSize: 10; font.weight: Font.Bold; color: Theme.greenDeep
                }
                MouseArea { anchors.fill: parent; onClicked: card.action("openBluetoothSettings", null) }
            }
        }
        Item {
            visible: (card.snap.micPlayUnavailableReason || "") !== ""
            width: parent.width; height: visible ? 3 + playReason.implicitHeight : 0
            Text {
                id: playReason
                objectName: "micPlayUnavailableReason"
                y: 3
                width: parent.width; wrapMode: Text.Wrap
                textFormat: Text.PlainText; text: card.snap.micPlayUnavailableReason || ""
                font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium; color: Theme.muted
            }
        }
        Item {
            visible: card.snap.micPlaybackHintPresent === true
            width: parent.width; height: 3 + hint.implicitHeight
            Text {
                id: hint
                objectName: "micPlaybackHint"
                y: 3
                // Room for the longest it says (no settings page, the simulated glasses' output, Play) in the window.
                width: parent.width; wrapMode: Text.Wrap; maximumLineCount: 5; elide: Text.ElideRight
                textFormat: Text.PlainText; text: card.snap.micPlaybackHint || ""
                // Red for what failed; what to do next, or that all is in place, reads as the status does.
                font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium
                color: card.snap.micPlaybackHintFailure === false ? Theme.muted : Theme.red
            }
        }
    }
}
