import QtQuick
import QtTest
import Vorlen.Example
import Vorlen.Testing

// A video the media player cannot play: the preview says why over its picture, and says nothing while it plays.
Item {
    width: 390
    height: 170

    FakePlatformPlayer { id: platform }
    Loader {
        id: loader
        anchors.fill: parent
        active: false
        sourceComponent: VideoPreviewPlayer { url: "http://127.0.0.1:1/a.mp4"; platformPlayer: platform }
    }

    TestCase {
        name: "CameraPlayerFailure"
        when: windowShown

        function init() {
            platform.failureText = ""
            platform.length = 0
            platform.now = 0
            loader.active = true
            verify(loader.item)
        }
        function cleanup() { loader.active = false }

        function failureShown() {
            var text = findChild(loader.item, "playerFailureText")
            return text && text.visible ? text.text : ""
        }

        function test_theReasonShowsOnceThePlayerGivesOne() {
            platform.tick()
            compare(failureShown(), "")
            platform.failureText = "Could not determine type of stream."
            platform.reportsPlaying = false
            platform.tick()
            compare(failureShown(), "This video cannot be played: Could not determine type of stream.")
            compare(findChild(loader.item, "playPauseSymbol").name, "play.fill")
            compare(findChild(loader.item, "totalLabel").text, "--:--")
        }

        function test_aNewAddressStartsWithoutTheLastReason() {
            platform.failureText = "Could not determine type of stream."
            platform.tick()
            verify(failureShown() !== "")
            loader.item.url = "http://127.0.0.1:1/b.mp4"
            compare(platform.loadedUrl, "http://127.0.0.1:1/b.mp4")
            compare(failureShown(), "")
            platform.failureText = ""
            platform.length = 3
            platform.now = 1
            platform.tick()
            compare(failureShown(), "")
            compare(findChild(loader.item, "totalLabel").text, "0:03")
        }
    }
}
