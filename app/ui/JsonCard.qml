import QtQuick

// The collapsible typed-status card of the Console tab; its open flag lives in the view model.
Column {
    id: card
    property bool expanded: false
    property string statusText
    signal toggled()
    objectName: "jsonCard"
    spacing: 10

    Rectangle {
        objectName: "jsonHeader"
        width: card.width
        height: headerRow.implicitHeight + 28
        radius: 18
        border.color: Theme.white(0.7)
        border.width: 1
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.white(0.7) }
            GradientStop { position: 1; color: Theme.white(0.5) }
        }
        Row {
            id: headerRow
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 32
            spacing: 12
            Icon { id: lead; name: "chevron.left.forwardslash.chevron.right"; size: 12; weight: Font.DemiBold; color: Theme.muted; anchors.verticalCenter: parent.verticalCenter }
            Column {
                width: headerRow.width - lead.width - trail.width - 24
                spacing: 2
                Text { textFormat: Text.PlainText; text: "Typed SDK status"; font.family: Theme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.ink }
                Text { textFormat: Text.PlainText; text: "glasses, sdk"; font.family: Theme.fontFamily; font.pixelSize: 10; color: Theme.muted }
            }
            Icon { id: trail; objectName: "jsonChevron"; name: "chevron.down"; size: 12; weight: Font.ExtraBold; color: Theme.ink; anchors.verticalCenter: parent.verticalCenter }
        }
        TapHandler { onTapped: card.toggled() }
    }

    Rectangle {
        objectName: "jsonPanel"
        visible: card.expanded
        width: card.width
        height: visible ? panelText.implicitHeight + 24 : 0
        radius: 14
        color: Theme.consoleBg
        Text {
            id: panelText
            objectName: "jsonPanelText"
            x: 12
            y: 12
            width: parent.width - 24
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            textFormat: Text.PlainText
            text: card.statusText
            font.family: Theme.monoFamily
            font.pixelSize: 10
            color: Theme.consoleText
        }
    }
}
