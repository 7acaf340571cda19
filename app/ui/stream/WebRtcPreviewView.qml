import QtQuick
import QtWebEngine

// A stream server's WebRTC player page. It loads without the HTTP cache, gives up after 60 s, and loads again only when
// the address differs from the page it holds.
WebEngineView {
    id: view
    property string address: ""

    objectName: "webrtcPreviewView"
    backgroundColor: "black"
    settings.playbackRequiresUserGesture: false
    settings.showScrollBars: false
    profile: WebEngineProfile {
        offTheRecord: true
        httpCacheType: WebEngineProfile.NoCache
    }

    function loadAddress() {
        if (view.address === "" || view.url.toString() === view.address)
            return
        view.url = view.address
        loadTimeout.restart()
    }
    onAddressChanged: loadAddress()
    Component.onCompleted: loadAddress()
    onLoadingChanged: function (info) {
        if (info.status !== WebEngineView.LoadStartedStatus)
            loadTimeout.stop()
    }
    Timer {
        id: loadTimeout
        interval: 60000
        onTriggered: view.stop()
    }
}
