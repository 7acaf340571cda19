pragma Singleton
import QtQuick

// The app's one palette and its layout constants.
QtObject {
    function hex(value, opacity) {
        return Qt.rgba(((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0,
                       opacity === undefined ? 1.0 : opacity)
    }
    function white(opacity) { return Qt.rgba(1, 1, 1, opacity) }

    readonly property color bg: "#FFFFFF"
    readonly property color ink: hex(0x0E1A14)
    readonly property color inkAlt: hex(0x0E0E10)
    readonly property color muted: hex(0x6B7268)
    readonly property color mutedSoft: hex(0x9DA29A)
    readonly property color greenPrimary: hex(0x16A34A)
    readonly property color greenAccent: hex(0x34C759)
    readonly property color greenInk: hex(0x0E2C1A)
    readonly property color greenSoft: hex(0x7DD89E)
    readonly property color greenDeep: hex(0x248A3D)
    readonly property color red: hex(0xFF3B30)
    readonly property color redLive: hex(0xFF5252)
    readonly property color amber: hex(0xFF9500)
    readonly property color gold: hex(0xFFCC00)
    readonly property color ble: hex(0x84B5E8)
    readonly property color consoleBg: Qt.rgba(0.078, 0.086, 0.082, 0.92)
    readonly property color consoleText: hex(0xE8E2CE)
    readonly property color surfaceTint: white(0.78)
    readonly property color surfaceTintLow: white(0.55)
    readonly property color border: white(0.75)
    readonly property color hairline: hex(0x0F2A1D, 0.08)

    readonly property real tabBarScrollPadding: 140
    readonly property real keyboardScrollPadding: 24
    function scrollBottomPadding(keyboardVisible) {
        return keyboardVisible ? keyboardScrollPadding : tabBarScrollPadding
    }

    readonly property string fontFamily: "Inter"
    readonly property string monoFamily: "monospace"
    readonly property string iconFamily: "Material Icons"
}
