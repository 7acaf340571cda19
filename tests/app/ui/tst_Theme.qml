import QtQuick
import QtTest
import Vorlen.Example

TestCase {
    name: "Theme"

    function test_hexColours_data() {
        return [
            { tag: "red", colour: Theme.hex(0xFF3B30), r: 1, g: 59 / 255, b: 48 / 255, a: 1 },
            { tag: "half green", colour: Theme.hex(0x00FF00, 0.5), r: 0, g: 1, b: 0, a: 0.5 },
            { tag: "top bits ignored", colour: Theme.hex(0xFF000000), r: 0, g: 0, b: 0, a: 1 },
            { tag: "top bits ignored, low kept", colour: Theme.hex(0xAB0E1A14), r: 0x0E / 255, g: 0x1A / 255, b: 0x14 / 255, a: 1 },
            { tag: "palette red", colour: Theme.red, r: 1, g: 59 / 255, b: 48 / 255, a: 1 },
            { tag: "hairline", colour: Theme.hairline, r: 0x0F / 255, g: 0x2A / 255, b: 0x1D / 255, a: 0.08 },
            { tag: "console background", colour: Theme.consoleBg, r: 0.078, g: 0.086, b: 0.082, a: 0.92 }
        ]
    }
    function test_hexColours(data) {
        fuzzyCompare(data.colour.r, data.r, 0.002)
        fuzzyCompare(data.colour.g, data.g, 0.002)
        fuzzyCompare(data.colour.b, data.b, 0.002)
        fuzzyCompare(data.colour.a, data.a, 0.002)
    }

    function test_bottomPaddingFollowsTheKeyboard() {
        compare(Theme.scrollBottomPadding(false), 140)
        compare(Theme.scrollBottomPadding(true), 24)
    }
}
