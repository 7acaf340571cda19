import QtQuick
import QtTest
import Vorlen.Example

// The WebRTC preview on the real web engine: it opens the page it is given and opens another only for a new address.
Item {
    width: 390
    height: 300

    Component { id: viewComponent; WebRtcPreviewView { width: 360; height: 160 } }
    Component { id: cardComponent; StreamPreviewCard { width: 360 } }

    TestCase {
        name: "WebRtcPreviewEngine"
        when: windowShown

        function test_opensThePageAndReloadsOnlyForANewAddress() {
            var view = createTemporaryObject(viewComponent, parent, { address: "data:text/html,<p>first</p>" })
            tryCompare(view, "loadProgress", 100, 20000)
            compare(view.url, view.target)
            view.address = "data:text/html,<p>first</p>"
            verify(!view.loading)
            view.address = "data:text/html,<p>second</p>"
            tryCompare(view, "url", view.target, 20000)
            tryCompare(view, "loadProgress", 100, 20000)
        }

        // The stream card makes the page itself, only once a WebRTC preview shows, and hands it the preview's address.
        function test_theStreamCardOpensThePageWhenAWebRtcPreviewShows() {
            var card = createTemporaryObject(cardComponent, parent, { snap: { previewSurface: "placeholder" } })
            verify(card.webrtcPage === null)
            card.snap = { previewSurface: "webrtcPage", livePreviewUrl: "data:text/html,<p>stream</p>" }
            var view = findChild(card, "webrtcPreviewView")
            verify(view !== null)
            compare(view.address, "data:text/html,<p>stream</p>")
            tryCompare(view, "loadProgress", 100, 20000)
        }
    }
}
