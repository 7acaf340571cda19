import QtQuick
import ".."

// The Device tab's buttons; which ones show follows the connection state the bridge reports.
GlassCard {
    id: card
    property var model
    property var snap: ({})
    objectName: "quickActionsCard"
    Text {
        objectName: "lastAction"
        width: parent.width
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: card.snap.lastAction !== undefined ? card.snap.lastAction : ""
        font.family: Theme.fontFamily; font.pixelSize: 12; color: Theme.muted
    }
    Item { width: 1; height: 12 }
    Flow {
        width: parent.width
        spacing: 8
        Repeater {
            model: card.snap.quickActions !== undefined ? card.snap.quickActions : []
            delegate: Rectangle {
                id: button
                required property var modelData
                objectName: "action_" + modelData.action
                width: label.implicitWidth + 28
                height: 40
                radius: 14
                color: Theme.hex(0x16A34A, 0.12)
                border.color: Theme.hex(0x16A34A, 0.3)
                Text {
                    id: label
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: button.modelData.label
                    font.family: Theme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.inkAlt
                }
                TapHandler { onTapped: if (card.model) card.model.act(button.modelData.action, null) }
            }
        }
    }
}
