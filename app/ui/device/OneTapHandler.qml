import QtQuick
import Vorlen.Example

// The tap of a quick action button. With `once`, for a button whose one tap does all its work under a title that
// stays (Scan, Display Hello): the second tap of a double tap was part of the first and is dropped. The tap taken is
// the guard's change, as a new title is elsewhere; a tap of its own is always taken.
TapHandler {
    id: handler
    property bool once: false
    property int taken: 0
    readonly property SecondTapGuard taps: SecondTapGuard { title: String(handler.taken) }
    readonly property bool takesTaps: !handler.once || handler.taps.settled
    // `madeAt`: when the tap was made, by the pointer's clock.
    signal tapTaken(double madeAt)
    onTapped: (point) => {
        if (handler.once && !handler.taps.take(point.timestamp))
            return
        ++handler.taken
        handler.tapTaken(point.timestamp)
    }
}
