import QtQuick

// The floating bar of the five tabs; the selection belongs to the root view.
Item {
    id: bar
    property string active: "device"
    signal picked(string tab)
    readonly property var tabs: [
        { key: "device", label: "Device", icon: "bolt.fill" },
        { key: "camera", label: "Camera", icon: "camera" },
        { key: "stream", label: "Stream", icon: "dot.radiowaves.left.and.right" },
        { key: "system", label: "System", icon: "square.grid.2x2" },
        { key: "console", label: "Console", icon: "chevron.left.forwardslash.chevron.right" }
    ]
    objectName: "tabBar"
    implicitHeight: 58 + 16

    Shadow { target: surface; radius: 44; verticalOffset: 14; color: Theme.hex(0x0F2A1D, 0.16) }

    Rectangle {
        id: surface
        anchors.fill: parent
        radius: 30
        color: Theme.white(0.85)
        border.color: Theme.white(0.8)
        border.width: 1
    }

    Row {
        id: row
        x: 8
        y: 8
        spacing: 4
        width: bar.width - 16
        Repeater {
            model: bar.tabs
            // qmllint disable unqualified
            delegate: Rectangle {
                id: button
                required property var modelData
                required property int index
                readonly property bool selected: bar.active === modelData.key
                objectName: "tab_" + modelData.key
                width: (row.width - 4 * row.spacing) / 5
                height: 58
                radius: 22
                gradient: Gradient {
                    GradientStop { position: 0; color: button.selected ? Theme.hex(0x28473A) : "transparent" }
                    GradientStop { position: 1; color: button.selected ? Theme.hex(0x1F3A2A) : "transparent" }
                }
                Column {
                    anchors.centerIn: parent
                    spacing: 4
                    Icon {
                        objectName: "tabIcon"
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: button.modelData.icon
                        size: 18
                        weight: Font.DemiBold
                        color: button.selected ? "white" : Theme.muted
                    }
                    Text {
                        objectName: "tabLabel"
                        anchors.horizontalCenter: parent.horizontalCenter
                        textFormat: Text.PlainText
                        text: button.modelData.label
                        font.family: Theme.fontFamily
                        font.pixelSize: 11
                        font.weight: button.selected ? Font.DemiBold : Font.Medium
                        color: button.selected ? "white" : Theme.muted
                    }
                }
                TapHandler { onTapped: bar.picked(button.modelData.key) }
            }
            // qmllint enable unqualified
        }
    }
}
