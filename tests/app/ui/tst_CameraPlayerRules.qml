import QtQuick
import QtTest
import Vorlen.Example
import Vorlen.Testing

// The preview player driven by its rules over a fake media player: what the bar shows after ticks, and what taps do.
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
        name: "CameraPlayerRules"
        when: windowShown

        function init() {
            platform.length = 0
            platform.now = 0
            loader.active = true
            verify(loader.item)
        }
        function cleanup() { loader.active = false }

        function label(name) { return findChild(loader.item, name).text }

        function test_startsMutedAndUnknownDurationShowsDashes() {
            compare(platform.loadedUrl, "http://127.0.0.1:1/a.mp4")
            verify(platform.muted)
            verify(platform.reportsPlaying)
            compare(platform.observerCount, 1)
            platform.now = 2.6
            platform.tick()
            compare(label("elapsedLabel"), "0:02")
            compare(label("totalLabel"), "--:--")
            var scrubber = findChild(loader.item, "scrubber")
            verify(!scrubber.enabled)
            compare(scrubber.to, 1)
        }

        function test_playAfterPauseNearTheEnd_data() {
            return [
                { tag: "within 0.2 s restarts", at: 9.9, seeks: 1, position: 0 },
                { tag: "earlier resumes", at: 9.7, seeks: 0, position: 9.7 }
            ]
        }
        function test_playAfterPauseNearTheEnd(data) {
            platform.length = 10
            platform.now = data.at
            platform.reportsPlaying = false
            platform.tick()
            compare(findChild(loader.item, "playPauseSymbol").name, "play.fill")
            compare(label("totalLabel"), "0:10")
            var seeksBefore = platform.seeks
            mouseClick(findChild(loader.item, "playPauseButton"))
            compare(platform.seeks - seeksBefore, data.seeks)
            compare(platform.now, data.position)
            verify(platform.reportsPlaying)
            compare(findChild(loader.item, "playPauseSymbol").name, "pause.fill")
        }

        function test_dragMovesTheShownPositionAndSeeksOnceAtTheEnd() {
            platform.length = 10
            platform.tick()
            var scrubber = findChild(loader.item, "scrubber")
            var seeksBefore = platform.seeks
            mousePress(scrubber, scrubber.width / 2, scrubber.height / 2)
            platform.now = 1
            platform.tick()
            fuzzyCompare(loader.item.position, 5, 0.5)
            mouseRelease(scrubber, scrubber.width / 2, scrubber.height / 2)
            compare(platform.seeks - seeksBefore, 1)
            fuzzyCompare(platform.lastSeek, 5, 0.5)
        }

        function test_urlChangeKeepsOneObserver() {
            loader.item.url = "http://127.0.0.1:1/b.mp4"
            compare(platform.loadedUrl, "http://127.0.0.1:1/b.mp4")
            compare(platform.observerCount, 1)
        }

        function test_disappearingAndAppearingRestartsFromTheStart() {
            platform.length = 10
            platform.now = 4
            platform.tick()
            loader.item.visible = false
            compare(platform.observerCount, 0)
            verify(!platform.reportsPlaying)
            var loads = platform.loads
            loader.item.visible = true
            compare(platform.loads, loads + 1)
            compare(platform.observerCount, 1)
            compare(label("elapsedLabel"), "0:00")
            compare(label("totalLabel"), "--:--")
            loader.active = false
            compare(platform.observerCount, 0)
        }
    }
}
