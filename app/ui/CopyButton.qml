import QtQuick
import Vorlen.Example

// A console card's Copy: says for a moment what the clipboard did with the copy it asked for.
Rectangle {
    id: button
    property var model
    // What the last Copy came to, shown for a moment: "", "copied" or "refused".
    property string outcome: ""
    property bool awaited: false
    signal copyTapped()

    objectName: "copyButton"
    width: row.implicitWidth + 16
    height: row.implicitHeight + 8
    radius: 6
    color: Theme.white(0.06)
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Icon { name: "doc.on.doc"; size: 9; color: Theme.consoleText; anchors.verticalCenter: parent.verticalCenter }
        Text {
            objectName: "copyTitle"
            textFormat: Text.PlainText
            text: button.outcome === "copied" ? "Copied" : button.outcome === "refused" ? "Clipboard refused the copy" : "Copy"
            font.family: Theme.fontFamily; font.pixelSize: 10; font.weight: Font.DemiBold
            color: Theme.consoleText
        }
    }
    TapHandler {
        onTapped: {
            if (!button.model)
                return
            button.outcome = ""
            button.awaited = true
            button.copyTapped()
        }
    }
    Timer { id: outcomeShown; interval: 2000; onTriggered: button.outcome = "" }
    // Other cards' copies are said on those cards.
    Connections {
        target: button.model
        ignoreUnknownSignals: true
        function onCopyDone(taken) {
            if (!button.awaited)
                return
            button.awaited = false
            button.outcome = taken ? "copied" : "refused"
            outcomeShown.restart()
        }
    }
}
