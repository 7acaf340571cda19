#pragma once

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/wait_traits.hpp>

#include <chrono>
#include <cstdint>

namespace vorlen {

// The one clock of the kit. In normal runs it follows the real steady and wall
// clocks; a test switches it to virtual time, where it stands still until the
// test advances it, so long waits are tested in milliseconds.
struct Clock {
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock, duration>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
    // Wall clock in milliseconds since the Unix epoch.
    static std::int64_t wallMillis() noexcept;
    // Time since the process (or, under virtual time, the virtual session) started.
    static duration uptime() noexcept;

    // Virtual time control, for tests. Entering virtual time freezes the clock at
    // its current reading; the wall clock may be set to any instant.
    static void useVirtualTime(bool on) noexcept;
    static bool isVirtual() noexcept;
    static void advance(duration d) noexcept;
    static void setWallMillis(std::int64_t millisSinceEpoch) noexcept;

    // Earliest timer deadline the reactor knows of (virtual time only); used by
    // test loops to step from one deadline to the next.
    static time_point nextDeadlineHint() noexcept;
    static void noteDeadline(time_point t) noexcept;
};

// Under virtual time every wait is reported as already due, so each poll of the
// io_context checks the timer queue against the (advanced) virtual clock.
struct ClockWaitTraits {
    static Clock::duration to_wait_duration(const Clock::duration& d)
    {
        if (Clock::isVirtual()) {
            Clock::noteDeadline(Clock::now() + d);
            return Clock::duration::zero();
        }
        return d;
    }
    static Clock::duration to_wait_duration(const Clock::time_point& t)
    {
        return to_wait_duration(t - Clock::now());
    }
};

using Timer = boost::asio::basic_waitable_timer<Clock, ClockWaitTraits>;

// Milliseconds of the steady clock, for measuring how long ago something happened.
inline std::int64_t uptimeMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::uptime()).count();
}

inline double toSeconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
inline Clock::duration seconds(double s)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

} // namespace vorlen
