import QtQuick
import QtTest
import Vorlen.Example

Item {
    width: 390
    height: 300

    HlsPreviewController { id: controller }
    Component { id: viewComponent; HlsPreviewView { width: 360; height: 160 } }

    TestCase {
        name: "StreamHlsPreview"
        when: windowShown

        function test_loadsRetriesAndRedraws() {
            compare(controller.source.toString(), "")
            controller.url = "http://10.0.0.2:8888/live/cam/index.m3u8"
            compare(controller.loads, 1)
            verify(/^http:\/\/10\.0\.0\.2:8888\/live\/cam\/index\.m3u8\?preview=\d+$/.test(controller.source.toString()),
                   controller.source.toString())
            compare(controller.message, "Waiting for stream...")
            // A redraw with the same address does not reload.
            controller.url = "http://10.0.0.2:8888/live/cam/index.m3u8"
            compare(controller.loads, 1)

            controller.playing()
            compare(controller.message, "")
            controller.errorOrStall()
            compare(controller.message, "Preview reconnecting...")
            verify(controller.retryPending)
            // One retry at most: a second failure while one waits changes nothing.
            controller.loadFailed()
            compare(controller.message, "Preview reconnecting...")
            compare(controller.loads, 1)

            // A new address loads at once, its query kept, and drops the pending retry.
            controller.url = "http://10.0.0.2:8888/live/cam/index.m3u8?token=a"
            compare(controller.loads, 2)
            verify(/\?token=a&preview=\d+$/.test(controller.source.toString()), controller.source.toString())
            verify(!controller.retryPending)
            compare(controller.message, "Waiting for stream...")
        }

        function test_viewWithoutAddressWaits() {
            var view = createTemporaryObject(viewComponent, parent)
            verify(view !== null)
            compare(view.controller.loads, 0)
            compare(findChild(view, "hlsPreviewMessage").text, "Waiting for stream...")
        }
    }
}
