import QtQuick
import Vorlen.Example

// One network of the Wi-Fi card; the whole row is the button, disabled when it has no action.
Item {
    id: row
    property string name
    property string sub
    property color subColor: Theme.muted
    property string rssi: ""
    property bool check: false
    property bool faint: false
    property bool locked: false
    property bool last: false
    property string trailingTitle: ""
    property color trailingColor: Theme.ink
    property bool hasAction: false
    signal tapped()
    enabled: hasAction
    implicitHeight: 14 + Math.max(wifiIcon.implicitHeight, texts.implicitHeight) + 14 + (last ? 0 : 1)

    Icon {
        id: wifiIcon
        name: "wifi"; size: 18; weight: Font.Medium
        color: row.faint ? Theme.mutedSoft : Theme.greenInk
        width: 28; horizontalAlignment: Text.AlignHCenter
        y: 14 + (texts.implicitHeight - implicitHeight) / 2
    }
    Column {
        id: texts
        x: 28 + 12
        y: 14
        width: trailing.x - x - 12
        spacing: 2
        Text {
            objectName: "networkName"
            width: parent.width; elide: Text.ElideRight
            textFormat: Text.PlainText; text: row.name
            font.family: Theme.fontFamily; font.pixelSize: 15; font.weight: Font.Bold; color: Theme.ink
        }
        Text {
            objectName: "networkSub"
            width: parent.width; elide: Text.ElideRight
            textFormat: Text.PlainText; text: row.sub
            font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.Medium; color: row.subColor
        }
    }
    Row {
        id: trailing
        anchors.right: parent.right
        anchors.verticalCenter: texts.verticalCenter
        spacing: 12
        Row {
            visible: row.rssi !== ""
            spacing: 4
            Text {
                textFormat: Text.PlainText; text: row.rssi
                font.family: Theme.fontFamily; font.pixelSize: 12; font.weight: Font.DemiBold; color: Theme.ink
            }
            Icon { visible: row.check; name: "checkmark"; size: 10; weight: Font.Black; color: Theme.ink }
        }
        Icon {
            objectName: "networkCheck"
            visible: row.rssi === "" && row.check
            name: "checkmark"; size: 10; weight: Font.Black; color: Theme.ink
        }
        Rectangle {
            objectName: "networkPill"
            visible: row.trailingTitle !== ""
            width: pill.implicitWidth + 20; height: pill.implicitHeight + 12; radius: height / 2
            color: Qt.rgba(row.trailingColor.r, row.trailingColor.g, row.trailingColor.b, 0.1)
            Text {
                id: pill
                objectName: "networkPillTitle"
                anchors.centerIn: parent
                textFormat: Text.PlainText; text: row.trailingTitle
                font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Bold; color: row.trailingColor
            }
        }
        Icon { objectName: "networkLock"; visible: row.locked; name: "lock.fill"; size: 11; color: Theme.ink }
    }
    Rectangle {
        objectName: "networkDivider"
        visible: !row.last
        anchors.bottom: parent.bottom
        width: parent.width; height: 1
        color: Theme.hex(0x0E1A14, 0.04)
    }
    MouseArea { anchors.fill: parent; onClicked: row.tapped() }
}
