#include "vorlen/nimo/NimoScheduler.hpp"

#include "vorlen/platform/Runtime.hpp"

#include <algorithm>
#include <chrono>
#include <memory>

namespace vorlen::nimo {

NimoSchedule mainLoopScheduler()
{
    return [](double delaySeconds, std::function<void()> work) -> std::function<void()> {
        // The loop owns the work, so it runs however the caller treats the cancel function; cancelling drops it
        // and what it holds at once.
        auto slot = std::make_shared<std::function<void()>>(std::move(work));
        const auto delay =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(delaySeconds, 0.0)));
        postDelayed(delay, [slot] {
            auto run = std::move(*slot);
            *slot = nullptr;
            if (run)
                run();
        });
        return [weak = std::weak_ptr<std::function<void()>>(slot)] {
            if (auto pending = weak.lock())
                *pending = nullptr;
        };
    };
}

} // namespace vorlen::nimo
