#include "vorlen/manager/seam/ClearHold.hpp"

#include "vorlen/manager/seam/DriverHost.hpp"

#include <algorithm>
#include <utility>

namespace vorlen {

ClearHoldCapability::~ClearHoldCapability()
{
    // A driver freed with its hold ends it: nothing holds the link any more.
    clearHoldEnded();
}

void ClearHoldCapability::whenClearHoldEnds(std::function<void()> then)
{
    if (!holdsLinkForClear()) {
        then();
        return;
    }
    afterHold_.push_back(std::move(then));
}

void ClearHoldCapability::clearHoldEnded()
{
    for (auto& then : std::exchange(afterHold_, {}))
        then();
}

bool ownsGlassesState(const DriverHost& host, const SGCManager& driver)
{
    return host.isActive(driver) || !host.hasActiveDriver();
}

awaitable<ClearHoldEnd> holdWhileClearGoes(const DriverHost& host, const SGCManager& driver,
                                           std::function<bool()> current, std::function<bool()> going,
                                           Clock::duration limit)
{
    constexpr auto checkInterval = std::chrono::milliseconds(10);
    const auto until = Clock::now() + limit;
    for (auto now = Clock::now(); current() && going() && ownsGlassesState(host, driver) && now < until;
         now = Clock::now())
        co_await sleepFor(std::min<Clock::duration>(checkInterval, until - now));
    // Nothing ran since the last look: the same answers tell which of them ended the wait.
    if (!current())
        co_return ClearHoldEnd::cancelled;
    if (!going())
        co_return ClearHoldEnd::settled;
    if (!ownsGlassesState(host, driver))
        co_return ClearHoldEnd::handedOver;
    co_return ClearHoldEnd::timedOut;
}

} // namespace vorlen
