import QtQuick
import Vorlen.Example

// The paired ring's row, with Forget on the line of its name: the details keep the row's whole width, so Forget
// changes neither the row's height nor anything below it.
Item {
    id: ringRow
    property string name
    property string detail
    property bool selected: false
    signal forget()

    implicitHeight: row.implicitHeight

    TargetDeviceRow {
        id: row
        width: parent.width
        enabled: false
        name: ringRow.name
        detail: ringRow.detail
        selected: ringRow.selected
    }
    Item {
        objectName: "actionForgetRing"
        anchors.right: parent.right
        anchors.top: parent.top
        width: forgetTitle.implicitWidth + 20
        height: forgetTitle.implicitHeight + 16
        Text {
            id: forgetTitle
            objectName: "buttonTitle"
            x: 10; y: 8
            textFormat: Text.PlainText
            text: "Forget"
            font.family: Theme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold
            color: Theme.red
        }
        TapHandler { onTapped: ringRow.forget() }
    }
}
