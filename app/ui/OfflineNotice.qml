import QtQuick

// The amber notice shown while something a screen needs is missing.
Rectangle {
    id: notice
    // Before the app's first state the glasses in hand are not known, nor what they can do.
    readonly property string defaultMessage: "Connect glasses on the Device tab."
    property string message: defaultMessage
    // A notice the user may put away once read: a close mark at its end.
    property bool dismissible: false
    signal dismissed()
    objectName: "offlineNotice"
    implicitHeight: Math.max(icon.implicitHeight + 1, label.implicitHeight) + 24
    radius: 16
    color: Theme.hex(0xFF9500, 0.12)
    border.color: Theme.hex(0xFF9500, 0.28)
    border.width: 1

    Icon {
        id: icon
        name: "exclamationmark.triangle.fill"
        size: 14
        color: Theme.amber
        x: 14
        y: 12 + 1
    }
    Text {
        id: label
        objectName: "offlineNoticeText"
        x: icon.x + icon.width + 10
        y: 12
        width: notice.width - x - (notice.dismissible ? close.width + 14 : 14)
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: notice.message
        font.family: Theme.fontFamily
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: Theme.ink
    }
    Item {
        id: close
        objectName: "offlineNoticeDismiss"
        visible: notice.dismissible
        anchors.right: parent.right
        anchors.top: parent.top
        width: 40; height: 40
        Icon { anchors.centerIn: parent; name: "xmark"; size: 13; weight: Font.Bold; color: Theme.ink }
        TapHandler { onTapped: notice.dismissed() }
    }
}
