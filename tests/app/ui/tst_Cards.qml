import QtQuick
import QtTest
import Vorlen.Example

Item {
    width: 390
    height: 844

    Column {
        width: 358
        GlassCard { id: plain; width: parent.width; Item { width: 10; height: 10 } }
        GlassCard { id: rounder; width: parent.width; corner: 12; Item { width: 10; height: 10 } }
        PageHeader { id: untitled; title: "" }
        OfflineNotice { id: unknown; width: parent.width }
        OfflineNotice {
            id: notice
            width: parent.width
            message: "Connect glasses on the Device tab to use camera, streaming, Wi-Fi, microphone, LED, and display controls."
        }
        OfflineNotice { id: shortNotice; width: parent.width; message: "Wi-Fi" }
    }

    TestCase {
        name: "Cards"
        when: windowShown

        function test_cardDefaultsAndOneOverride() {
            compare(plain.corner, 28)
            compare(plain.implicitHeight, 10 + 2 * 22)
            compare(rounder.corner, 12)
            compare(rounder.implicitHeight, 10 + 2 * 22, "changing the corner keeps the padding")
        }

        function test_emptyTitleKeepsTheHeaderLine() {
            compare(untitled.implicitHeight, 38 + 14)
        }

        function test_noticeTextAndWrapping() {
            // Before the app's first state nothing is known of the glasses in hand, nor of what they can do.
            compare(findChild(unknown, "offlineNoticeText").text, "Connect glasses on the Device tab.")
            var wrapped = findChild(notice, "offlineNoticeText")
            var single = findChild(shortNotice, "offlineNoticeText")
            verify(wrapped.lineCount > 1, "the long sentence wraps at this width")
            verify(notice.height > shortNotice.height, "the notice grows with its text")
            compare(wrapped.y, single.y, "the text starts at the top in both")
        }
    }
}
