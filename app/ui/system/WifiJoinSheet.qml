import QtQuick
import Vorlen.Example

// The bottom sheet that asks for a secured network's password. The password lives only here until Connect hands
// it to the view model.
Item {
    id: sheet
    property string ssid
    property bool requiresPassword: true
    property alias password: field.text
    signal cancelled()
    signal connectTapped(string password)
    objectName: "wifiJoinSheet"
    height: 300

    Rectangle {
        anchors.fill: parent
        anchors.bottomMargin: -24
        radius: 24
        color: Theme.bg
        border.color: Theme.hex(0x0E1A14, 0.06)
    }
    // Taps on the sheet stay on the sheet.
    MouseArea { anchors.fill: parent }

    Column {
        x: 22
        width: parent.width - 44
        spacing: 16
        Item {
            width: parent.width; height: 8 + 4
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter; y: 8
                width: 36; height: 4; radius: 2; color: Theme.hex(0x0E1A14, 0.12)
            }
        }
        Column {
            spacing: 4
            Text {
                textFormat: Text.PlainText; text: "Join Wi-Fi"
                font.family: Theme.fontFamily; font.pixelSize: 22; font.weight: Font.Bold; color: Theme.ink
            }
            Text {
                objectName: "joinSheetSsid"
                textFormat: Text.PlainText; text: sheet.ssid
                font.family: Theme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold; color: Theme.muted
            }
        }
        Rectangle {
            width: parent.width
            height: field.implicitHeight + 28
            radius: 14
            color: Theme.hex(0x0E1A14, 0.04)
            TextInput {
                id: field
                objectName: "joinSheetPassword"
                x: 14; y: 14; width: parent.width - 28
                echoMode: TextInput.Password
                inputMethodHints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                font.family: Theme.fontFamily; font.pixelSize: 16; font.weight: Font.Medium; color: Theme.ink
                Text {
                    visible: field.text === ""
                    textFormat: Text.PlainText; text: "Password"
                    font: field.font; color: Theme.mutedSoft
                }
            }
        }
        Row {
            width: parent.width
            spacing: 10
            Rectangle {
                objectName: "joinSheetCancel"
                width: (parent.width - 10) / 2; height: cancelLabel.implicitHeight + 28; radius: 16
                color: Theme.hex(0x0E1A14, 0.06)
                Text {
                    id: cancelLabel
                    anchors.centerIn: parent
                    textFormat: Text.PlainText; text: "Cancel"
                    font.family: Theme.fontFamily; font.pixelSize: 15; font.weight: Font.Bold; color: Theme.ink
                }
                MouseArea { anchors.fill: parent; onClicked: sheet.cancelled() }
            }
            Rectangle {
                objectName: "joinSheetConnect"
                enabled: !(sheet.requiresPassword && field.text === "")
                opacity: enabled ? 1 : 0.45
                width: (parent.width - 10) / 2; height: connectLabel.implicitHeight + 28; radius: 16
                color: Theme.greenPrimary
                Text {
                    id: connectLabel
                    anchors.centerIn: parent
                    textFormat: Text.PlainText; text: "Connect"
                    font.family: Theme.fontFamily; font.pixelSize: 15; font.weight: Font.Bold; color: "white"
                }
                MouseArea { anchors.fill: parent; onClicked: sheet.connectTapped(field.text) }
            }
        }
    }
}
