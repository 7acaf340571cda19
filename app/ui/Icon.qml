import QtQuick

// A system symbol by its name, drawn from the Material icon font.
Text {
    id: icon
    property string name
    property real size: 14
    property int weight: Font.Normal

    readonly property var glyphs: ({
        "bolt.fill": "bolt",
        "camera": "photo_camera",
        "dot.radiowaves.left.and.right": "sensors",
        "square.grid.2x2": "grid_view",
        "chevron.left.forwardslash.chevron.right": "code",
        "exclamationmark.triangle.fill": "warning",
        "chevron.down": "expand_more",
        "antenna.radiowaves.left.and.right": "settings_input_antenna",
        "battery.100": "battery_full",
        "cpu": "memory",
        "wifi": "wifi",
        "wifi.slash": "wifi_off",
        "link": "link",
        "xmark": "close",
        "text.bubble": "chat",
        "eraser": "backspace",
        "magnifyingglass": "search",
        "checkmark.circle.fill": "check_circle",
        "arrow.down.circle": "download",
        "arrow.triangle.2.circlepath": "sync",
        "checkmark": "check",
        "exclamationmark.circle.fill": "error",
        "eyeglasses": "visibility"
    })

    textFormat: Text.PlainText
    text: glyphs[name] !== undefined ? glyphs[name] : "help"
    font.family: Theme.iconFamily
    font.pixelSize: size
    font.weight: weight
    renderType: Text.QtRendering
}
