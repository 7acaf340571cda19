import QtQuick
import Vorlen.Example

// A paired ring's row, with Forget on the line of its name: the details keep the row's whole width, so Forget
// changes neither the row's height nor anything below it. A scan's row of the paired ring can be chosen too.
Item {
    id: ringRow
    property string name
    property string detail
    property bool selected: false
    property bool pickable: false
    property bool forgetShown: true
    signal forget()
    signal tapped()

    implicitHeight: row.implicitHeight

    TargetDeviceRow {
        id: row
        width: parent.width
        enabled: ringRow.pickable
        name: ringRow.name
        detail: ringRow.detail
        selected: ringRow.selected
        onTapped: ringRow.tapped()
    }
    Item {
        objectName: "actionForgetRing"
        visible: ringRow.forgetShown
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
        // Its own tap: the row below is not chosen by it.
        TapHandler { gesturePolicy: TapHandler.ReleaseWithinBounds; onTapped: ringRow.forget() }
    }
}
