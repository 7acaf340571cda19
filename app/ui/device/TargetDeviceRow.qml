import QtQuick
import Vorlen.Example

// One line of the target picker: a mark, the name and a detail line; tappable only when enabled.
Rectangle {
    id: row
    property string name
    property string detail
    property bool selected: false
    // What the mark says: "check" (the chosen target), "waiting", "warning" or "none"; the tint is the check's.
    property string mark: selected ? "check" : "none"
    // The detail's room in lines whatever it says (none: as it wraps), so that a longer line moves nothing below.
    property int detailLines: 0
    signal tapped()

    implicitHeight: Math.max(18, texts.implicitHeight) + 16
    radius: 14
    clip: true
    color: mark === "check" ? Qt.rgba(Theme.greenPrimary.r, Theme.greenPrimary.g, Theme.greenPrimary.b, 0.08)
                            : Theme.white(0.7)
    border.width: 1
    border.color: mark === "check" ? Qt.rgba(Theme.greenPrimary.r, Theme.greenPrimary.g, Theme.greenPrimary.b, 0.18)
                           : Theme.white(0.7)

    Rectangle {
        id: mark
        objectName: "rowMark"
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 18; height: 18; radius: 9
        color: row.mark === "check" ? Theme.greenPrimary : "white"
        Icon {
            objectName: "rowCheckmark"
            visible: row.mark === "check"
            anchors.centerIn: parent
            name: "checkmark"; size: 10; weight: Font.Black; color: "white"
        }
        Icon {
            objectName: "rowWaitingMark"
            visible: row.mark === "waiting"
            anchors.centerIn: parent
            name: "circle.dotted"; size: 16; color: Theme.muted
        }
        Icon {
            objectName: "rowWarningMark"
            visible: row.mark === "warning"
            anchors.centerIn: parent
            name: "exclamationmark.triangle.fill"; size: 14; color: Theme.amber
        }
    }
    Column {
        id: texts
        x: mark.x + mark.width + 10
        anchors.verticalCenter: parent.verticalCenter
        width: row.width - x - 10
        spacing: 2
        Text {
            objectName: "rowName"
            width: parent.width; wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: row.name
            font.family: Theme.fontFamily; font.pixelSize: 13; font.weight: Font.Bold
            color: Theme.inkAlt
        }
        Text {
            id: detailText
            objectName: "rowDetail"
            width: parent.width; wrapMode: Text.Wrap
            height: Math.max(implicitHeight, row.detailLines > 0 ? detailRoom.implicitHeight : 0)
            textFormat: Text.PlainText
            text: row.detail
            font.family: Theme.fontFamily; font.pixelSize: 11; font.weight: Font.Medium
            color: Theme.muted
        }
    }
    Text {
        id: detailRoom
        visible: false
        textFormat: Text.PlainText
        text: Array(Math.max(1, row.detailLines)).fill("-").join("\n")
        font: detailText.font
    }
    TapHandler { onTapped: row.tapped() }
}
