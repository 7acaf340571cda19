import QtQml

// A button whose title changes under the finger (Start stream becomes End stream as it is tapped): the second tap of
// a double tap, meant for the title before, is dropped. A tap on its own is always taken, however soon after the
// change, and so is a tap long enough after the one before. `settled` says a while has passed since the change.
QtObject {
    id: guard
    objectName: "secondTapGuard"
    property string title
    property int interval: 400
    property double changedAt: -interval
    property double lastTap: -interval
    property bool settled: true
    property Timer settle: Timer { interval: guard.interval; onTriggered: guard.settled = true }
    // Whether the title changed after the last tap was handled.
    property bool changedSinceTap: false
    onTitleChanged: {
        changedAt = Date.now()
        changedSinceTap = true
        settled = false
        settle.restart()
    }
    property double lastMadeAt: -interval
    // `madeAt`: when the tap was made, by the pointer's clock (its event's timestamp): the second of two taps is
    // known for one even when the app, busy for a moment, handles it late. Made before the title could be seen to
    // change after the first, it is dropped however late it is handled: the time it is handled says nothing then.
    function take(madeAt) {
        const now = Date.now()
        const madeSecond = madeAt !== undefined && madeAt - lastMadeAt < interval
        const secondOfTwo = now - lastTap < interval || madeSecond
        const changedBetween = changedSinceTap
        lastTap = now
        changedSinceTap = false
        if (madeAt !== undefined)
            lastMadeAt = madeAt
        if (madeSecond && changedBetween)
            return false
        return !secondOfTwo || now - changedAt >= interval
    }
}
