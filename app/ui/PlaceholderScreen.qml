import QtQuick

// A tab whose screen has not been built yet.
TabScreen {
    id: screen
    property string title
    PageHeader { title: screen.title; anchors.horizontalCenter: parent.horizontalCenter }
    PaddedSlot {
        gap: 8
        OfflineNotice { objectName: "placeholderNotice"; message: screen.title + " controls are not available in this build yet." }
    }
}
