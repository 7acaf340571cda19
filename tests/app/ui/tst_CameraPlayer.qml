import QtQuick
import QtTest
import Vorlen.Example

Item {
    width: 390
    height: 170

    VideoPreviewPlayer { id: player; anchors.fill: parent; url: "http://127.0.0.1:1/v.mp4" }
    SignalSpy { id: toggles; target: player; signalName: "togglePlayback" }
    SignalSpy { id: seeking; target: player; signalName: "seekingChanged" }
    SignalSpy { id: scrubs; target: player; signalName: "scrubbed" }

    TestCase {
        name: "CameraPlayer"
        when: windowShown

        function init() {
            player.position = 0
            player.duration = 0
            player.isPlaying = true
            toggles.clear()
            seeking.clear()
            scrubs.clear()
        }

        function test_unknownDurationDisablesTheScrubberOverZeroToOne() {
            player.position = 3.5
            var scrubber = findChild(player, "scrubber")
            compare(findChild(player, "totalLabel").text, "--:--")
            compare(findChild(player, "elapsedLabel").text, "0:03")
            verify(!scrubber.enabled)
            compare(scrubber.from, 0)
            compare(scrubber.to, 1)
            compare(scrubber.value, 1)
            mousePress(scrubber, scrubber.width / 2, scrubber.height / 2)
            mouseRelease(scrubber, scrubber.width / 2, scrubber.height / 2)
            compare(seeking.count, 0)
        }

        function test_knownDurationAndTheControls() {
            player.duration = 10
            player.position = 9.9
            var scrubber = findChild(player, "scrubber")
            compare(findChild(player, "totalLabel").text, "0:10")
            verify(scrubber.enabled)
            compare(scrubber.to, 10)
            compare(findChild(player, "playPauseSymbol").name, "pause.fill")
            player.isPlaying = false
            compare(findChild(player, "playPauseSymbol").name, "play.fill")
            mouseClick(findChild(player, "playPauseButton"))
            compare(toggles.count, 1)
            mousePress(scrubber, scrubber.width / 2, scrubber.height / 2)
            mouseRelease(scrubber, scrubber.width / 2, scrubber.height / 2)
            compare(seeking.count, 2)
            compare(seeking.signalArguments[0][0], true)
            compare(seeking.signalArguments[1][0], false)
            compare(scrubs.count, 1)
            fuzzyCompare(scrubs.signalArguments[0][0], 5, 0.5)
        }
    }
}
