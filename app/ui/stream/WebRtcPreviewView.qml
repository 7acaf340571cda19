import QtQuick
import QtWebEngine

// A stream server's WebRTC player page. It loads without the HTTP cache, gives up after 60 s, and loads again only when
// the address differs from the page it holds.
WebEngineView {
    id: view
    property string address: ""
    // The address as the view writes it, so an address compares equal to the page it opened.
    readonly property url target: address

    objectName: "webrtcPreviewView"
    backgroundColor: "black"
    settings.playbackRequiresUserGesture: false
    settings.showScrollBars: false
    profile: WebEngineProfile {
        offTheRecord: true
        httpCacheType: WebEngineProfile.NoCache
    }

    function loadAddress() {
        if (view.address === "" || String(view.url) === String(view.target))
            return
        view.url = view.target
        loadTimeout.restart()
    }
    onTargetChanged: loadAddress()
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
