import QtQuick

// A system symbol by its name, drawn from the Material icon font.
Text {
    id: icon
    property string name
    property real size: 14
    property int weight: Font.Normal

    // Every symbol the screens name, by the platform's symbol name; an unknown name shows a question mark.
    readonly property var glyphs: ({
        "bolt.fill": "bolt",
        "camera": "photo_camera",
        "dot.radiowaves.left.and.right": "sensors",
        "square.grid.2x2": "grid_view",
        "chevron.left.forwardslash.chevron.right": "code",
        "chevron.down": "expand_more",
        "exclamationmark.triangle.fill": "warning",
        "exclamationmark.triangle": "warning_amber",
        "magnifyingglass": "search",
        "link": "link",
        "wifi.slash": "wifi_off",
        "trash": "delete",
        "display": "monitor",
        "display.slash": "desktop_access_disabled",
        "arrow.triangle.2.circlepath": "sync",
        "arrow.down.to.line": "download",
        "checkmark": "check",
        "arrow.clockwise": "refresh",
        "wifi": "wifi",
        "lock.fill": "lock",
        "chevron.up": "expand_less",
        "personalhotspot": "wifi_tethering",
        "antenna.radiowaves.left.and.right": "settings_input_antenna",
        "mic": "mic",
        "circle.dotted": "blur_circular",
        "stop.fill": "stop",
        "record.circle.fill": "fiber_manual_record",
        "play.fill": "play_arrow",
        "circle.slash": "block",
        "circle.fill": "lens",
        "circle.dashed": "panorama_fish_eye"
    })

    textFormat: Text.PlainText
    text: glyphs[name] !== undefined ? glyphs[name] : "help"
    font.family: Theme.iconFamily
    font.pixelSize: size
    font.weight: weight
    renderType: Text.QtRendering
}
