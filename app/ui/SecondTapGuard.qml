import QtQml

// A button whose title changes under the finger (Start stream becomes End stream as it is tapped): the second tap of
// a double tap, meant for the title before, is dropped. A tap on its own is always taken, however soon after the
// change, and so is a tap long enough after the one before. `settled` says a while has passed since the change.
QtObject {
    id: guard
    property string title
    property int interval: 400
    property double changedAt: -interval
    property double lastTap: -interval
    property bool settled: true
    property Timer settle: Timer { interval: guard.interval; onTriggered: guard.settled = true }
    onTitleChanged: {
        changedAt = Date.now()
        settled = false
        settle.restart()
    }
    // `count`: the tap's place in a run of quick taps by the pointer's own clock (2 for a double click's second). It
    // marks the second of two even when the app, busy for a moment, handles it late.
    function take(count) {
        const now = Date.now()
        const secondOfTwo = now - lastTap < interval || count > 1
        lastTap = now
        return !secondOfTwo || now - changedAt >= interval
    }
}
