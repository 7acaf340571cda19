import QtQuick
import ".."

// The connected glasses' name, model and connection state.
GlassCard {
    id: card
    property var snap: ({})
    objectName: "heroCard"
    Text {
        objectName: "heroDeviceLabel"
        textFormat: Text.PlainText
        text: card.snap.deviceLabel !== undefined ? card.snap.deviceLabel : ""
        font.family: Theme.fontFamily; font.pixelSize: 22; font.weight: Font.Bold; color: Theme.ink
        wrapMode: Text.Wrap; width: parent.width
    }
    Text {
        objectName: "heroModelLabel"
        textFormat: Text.PlainText
        text: card.snap.modelLabel !== undefined ? card.snap.modelLabel : ""
        font.family: Theme.fontFamily; font.pixelSize: 13; color: Theme.muted
    }
    Text {
        objectName: "heroConnectionLabel"
        textFormat: Text.PlainText
        text: card.snap.connectionLabel !== undefined ? card.snap.connectionLabel : ""
        font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Bold; color: Theme.greenAccent
    }
}
