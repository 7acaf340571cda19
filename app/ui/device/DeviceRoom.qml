pragma Singleton
import QtQuick

// The room the Device tab's stat row and firmware card took since the glasses connected, at the width it was taken:
// the tab's screen is built anew at each visit, and the rows below must stand where they stood before it. An update's
// restart drops the link and leaves the room for the glasses' return.
QtObject {
    property real statHeight: 0
    property real statWidth: 0
    property real otaHeight: 0
    property real otaWidth: 0
}
