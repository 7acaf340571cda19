import QtQuick
import QtTest
import Vorlen.Example

// The cards are white on white and stand out by their shadow alone, which the software renderer, the one these tests
// and the app on a processor-drawn OpenGL use, draws without a blur.
Item {
    id: page
    width: 240
    height: 200

    Rectangle { anchors.fill: parent; color: "white" }
    GlassCard { id: card; x: 40; y: 40; width: 160; height: 80 }

    TestCase {
        name: "Shadow"
        when: windowShown

        function brightness(image, x, y) {
            var c = image.pixel(x, y)
            return c.r + c.g + c.b
        }

        function test_aCardCastsAShadowAroundItsLowerEdge() {
            var image = grabImage(page)
            var white = brightness(image, 5, 5)
            compare(white, 3)
            verify(brightness(image, 120, 40 + 80 + 4) < white, "just below the card")
            verify(brightness(image, 40 - 4, 100) < white, "just left of the card")
            compare(brightness(image, 120, 40 + 80 + 40), white, "well below the card")
        }
    }
}
