import QtQuick
import QtTest
import Vorlen.Example

// The HLS preview on the real media player against a loopback port that refuses: the failure keeps the waiting
// message and loads again once, after the retry delay.
Item {
    width: 390
    height: 300

    Component { id: viewComponent; HlsPreviewView { width: 360; height: 160 } }

    TestCase {
        name: "HlsPreviewLoopback"
        when: windowShown

        function test_aRefusedPlaylistIsLoadedAgain() {
            var view = createTemporaryObject(viewComponent, parent, { address: "http://127.0.0.1:9/live/index.m3u8" })
            var controller = view.controller
            compare(controller.loads, 1)
            tryCompare(controller, "retryPending", true, 10000)
            compare(controller.message, "Waiting for stream...")
            compare(controller.loads, 1)
            tryCompare(controller, "loads", 2, 10000)
            verify(/\?preview=\d+$/.test(controller.source.toString()))
        }
    }
}
