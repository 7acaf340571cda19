#pragma once

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <chrono>
#include <functional>
#include <vector>

namespace vorlen {

class DriverHost;
class SGCManager;

// How long a driver keeps the glasses' link after a Disconnect or an Unpair for the display clear still going out.
inline constexpr Clock::duration clearHoldLimit = std::chrono::seconds(1);

// How a hold for the clear ended.
enum class ClearHoldEnd {
    settled,    // the clear is out
    cancelled,  // the hold is no longer this one (its ticket moved): whoever moved it ends it
    handedOver, // the kit has another driver, which may be connecting to these same glasses
    timedOut,   // the limit passed with the clear still going
};

// A driver whose disconnect may keep the glasses' link while the clear (or an unpair's own write) still goes out. The
// kit says the glasses are disconnected once that hold has let the link go, so its line follows those writes.
class ClearHoldCapability {
public:
    virtual ~ClearHoldCapability();
    // From the disconnect (or forget) that began a hold until the hold lets the link go.
    virtual bool holdsLinkForClear() const = 0;
    // Runs `then` once the hold has let the link go: at once where none holds it, else as the driver ends the hold
    // or is freed, whichever comes first.
    void whenClearHoldEnds(std::function<void()> then);

protected:
    // The driver's hold let the link go (holdsLinkForClear() is false now).
    void clearHoldEnded();

private:
    std::vector<std::function<void()>> afterHold_;
};

// Whether the driver still writes the glasses' state: the kit's active driver, or any while the kit has none.
bool ownsGlassesState(const DriverHost& host, const SGCManager& driver);

// Waits while the hold is still this one (`current`), the clear is still going (`going`) and the driver owns the
// glasses' state, at most `limit`, looking again every 10 ms of the kit's clock; checked in that order.
awaitable<ClearHoldEnd> holdWhileClearGoes(const DriverHost& host, const SGCManager& driver,
                                           std::function<bool()> current, std::function<bool()> going,
                                           Clock::duration limit = clearHoldLimit);

} // namespace vorlen
