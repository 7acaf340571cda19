/*
 * Answers time queries from either the system clocks or a set of process-wide atomics, chosen by
 * one flag. Switching virtual time on seeds those atomics from the real clocks; from then on the
 * steady reading moves only through advance, and wall time is a base plus the time since an
 * anchor. A wall time set before the switch is overwritten by it, so set it afterwards.
 */
#include "vorlen/platform/Clock.hpp"

#include <atomic>

namespace vorlen {
namespace {

std::atomic<bool> virtualOn{false};
std::atomic<std::int64_t> virtualNow{0};       // ns, only under virtual time
std::atomic<std::int64_t> virtualWallBase{0};  // ms at virtualNow == wallAnchor
std::atomic<std::int64_t> wallAnchor{0};
std::atomic<std::int64_t> virtualStart{0};
std::atomic<std::int64_t> hint{0};

std::int64_t realSteadyNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const std::int64_t processStartNs = realSteadyNs();

} // namespace

Clock::time_point Clock::now() noexcept
{
    if (virtualOn.load(std::memory_order_acquire))
        return time_point(duration(virtualNow.load(std::memory_order_acquire)));
    return time_point(duration(realSteadyNs()));
}

std::int64_t Clock::wallMillis() noexcept
{
    if (virtualOn.load(std::memory_order_acquire)) {
        // With a base of 5000 ms, an advance of 2,500,000 ns reads as 5002: the division drops the
        // part millisecond.
        auto elapsedNs = virtualNow.load() - wallAnchor.load();
        return virtualWallBase.load() + elapsedNs / 1'000'000;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Clock::duration Clock::uptime() noexcept
{
    if (virtualOn.load(std::memory_order_acquire))
        return duration(virtualNow.load() - virtualStart.load());
    return duration(realSteadyNs() - processStartNs);
}

void Clock::useVirtualTime(bool on) noexcept
{
    if (on == virtualOn.load())
        return;
    if (on) {
        auto n = realSteadyNs();
        virtualNow.store(n);
        virtualStart.store(n);
        wallAnchor.store(n);
        virtualWallBase.store(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count());
        hint.store(0);
    }
    // Stored last, with release, so a reader that sees the flag on also sees the values seeded
    // above.
    virtualOn.store(on, std::memory_order_release);
}

bool Clock::isVirtual() noexcept { return virtualOn.load(std::memory_order_acquire); }

void Clock::advance(duration d) noexcept
{
    // Zero and negative steps are ignored, so a step cannot turn virtual time back.
    if (d.count() > 0)
        virtualNow.fetch_add(d.count(), std::memory_order_acq_rel);
}

void Clock::setWallMillis(std::int64_t millisSinceEpoch) noexcept
{
    // Moving the anchor to the present keeps time advanced earlier out of the new wall time.
    wallAnchor.store(virtualNow.load());
    virtualWallBase.store(millisSinceEpoch);
}

Clock::time_point Clock::nextDeadlineHint() noexcept { return time_point(duration(hint.load())); }

void Clock::noteDeadline(time_point t) noexcept { hint.store(t.time_since_epoch().count()); }

} // namespace vorlen
