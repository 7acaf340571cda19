/*
 * Wraps each report from a driver to the kit in a per-thread count and uses that count to decide
 * when a driver may be destroyed. A deliver, request or report method raises the count, calls its
 * protected hook and lowers it on return. release() asks isReporting() and, during a report, hands
 * the reference to the main loop, while a locked list of addresses lets isReleased() recognise the
 * object until the loop drops it.
 */
#include "vorlen/manager/seam/DriverHost.hpp"

#include "vorlen/audio/PhoneAudioMonitor.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/http/HttpClient.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include "vorlen/utils/HostEvents.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace vorlen {

namespace {

// A count and not a flag, because reports nest: an outer report makes it 1, one made from its
// callback 2, and when the inner one returns the 1 left still defers releases. Being per thread,
// it does not defer a release made on another thread.
thread_local int reportDepth = 0;

// Counts the reports running on this thread, also when one throws.
struct Reporting {
    Reporting() { ++reportDepth; }
    ~Reporting() { --reportDepth; }
    Reporting(const Reporting&) = delete;
    Reporting& operator=(const Reporting&) = delete;
};

// What release() keeps until the loop drops it.
std::mutex keptMutex;
// Holds addresses for comparison only; the ownership lies in Kept. An address appears once for
// each release() still pending.
std::vector<const void*> kept;

// One kept reference; it leaves the list when the loop drops it, run or not.
struct Kept {
    explicit Kept(std::shared_ptr<const void> r) : reference(std::move(r))
    {
        std::lock_guard lock(keptMutex);
        kept.push_back(reference.get());
    }
    // Erases a single entry, so an object released twice stays listed until the second drop. The
    // body ends, and the lock with it, before the member reference is destroyed: the address is
    // gone before the object can die, and the object's destructor may call release() or
    // isReleased() without deadlock.
    ~Kept()
    {
        std::lock_guard lock(keptMutex);
        if (auto it = std::find(kept.begin(), kept.end(), reference.get()); it != kept.end())
            kept.erase(it);
    }
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;
    std::shared_ptr<const void> reference;
};

} // namespace

std::shared_ptr<DriverHost> DriverHost::detached()
{
    static const auto none = [] {
        auto host = std::make_shared<DriverHost>();
        // Shared by every driver made outside a kit: what one kept there would leak into the next.
        host->keepsModelState_ = false;
        return host;
    }();
    return none;
}

std::shared_ptr<void> DriverHost::modelState(std::string_view model, const std::function<std::shared_ptr<void>()>& make)
{
    if (!keepsModelState_)
        return make();
    if (const auto it = modelStates_.find(model); it != modelStates_.end())
        return it->second;
    // Stored only after make() returns: if it throws, nothing is kept and the next call tries
    // again. A null result is kept like any other, since the lookup goes by key.
    auto state = make();
    modelStates_.emplace(std::string(model), state);
    return state;
}

void DriverHost::deliverMicLc3(std::span<const std::uint8_t> lc3, std::int64_t frameSize,
                               std::optional<std::int64_t> sequence)
{
    Reporting reporting;
    onMicLc3(lc3, frameSize, sequence);
}

void DriverHost::deliverMicPcm(std::span<const std::uint8_t> pcm)
{
    Reporting reporting;
    onMicPcm(pcm);
}

void DriverHost::resetMicSequence()
{
    Reporting reporting;
    onResetMicSequence();
}

void DriverHost::requestDisplayRefresh()
{
    Reporting reporting;
    onDisplayRefresh();
}

void DriverHost::reportDisconnection()
{
    Reporting reporting;
    onDisconnection();
}

void DriverHost::reportAudioRouteChange()
{
    Reporting reporting;
    onAudioRouteChange();
}

void DriverHost::connectGlassesToController()
{
    Reporting reporting;
    onConnectGlassesToController();
}

bool DriverHost::isActive(const SGCManager&) const
{
    return false;
}

bool DriverHost::hasActiveDriver() const
{
    return false;
}

DeviceStore& DriverHost::store() const
{
    return DeviceStore::shared();
}

Runtime& DriverHost::runtime() const
{
    return Runtime::shared();
}

HostEvents& DriverHost::events() const
{
    return HostEvents::kit();
}

http::HttpClient& DriverHost::http() const
{
    return http::HttpClient::shared();
}

Defaults& DriverHost::defaults() const
{
    return Defaults::standard();
}

std::shared_ptr<PhoneAudioMonitor> DriverHost::audioMonitor() const
{
    return PhoneAudioMonitor::getInstance();
}

bool DriverHost::isReporting()
{
    return reportDepth > 0 || Bridge::isDelivering();
}

void DriverHost::release(std::shared_ptr<const void> reference)
{
    // Outside a report the by-value parameter simply goes away, and the object with it if this was
    // the last reference.
    if (!reference || !isReporting())
        return;
    // The reference rides on the loop and is dropped there (or with the loop, when it never runs again).
    Runtime::shared().post([keep = std::make_shared<Kept>(std::move(reference))] {});
}

bool DriverHost::isReleased(const void* object)
{
    std::lock_guard lock(keptMutex);
    // Compares bare addresses, so a pointer to another base of the same object may not match.
    return std::find(kept.begin(), kept.end(), object) != kept.end();
}

void DriverHost::onMicLc3(std::span<const std::uint8_t>, std::int64_t, std::optional<std::int64_t>) {}
void DriverHost::onMicPcm(std::span<const std::uint8_t>) {}
void DriverHost::onResetMicSequence() {}
void DriverHost::onDisplayRefresh() {}
void DriverHost::onDisconnection() {}
void DriverHost::onAudioRouteChange() {}
void DriverHost::onConnectGlassesToController() {}

} // namespace vorlen
