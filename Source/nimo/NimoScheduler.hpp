#pragma once

#include <functional>

namespace vorlen::nimo {

// Runs work once after a delay in seconds; the returned function cancels it and does nothing once it has run.
using NimoSchedule = std::function<std::function<void()>(double delaySeconds, std::function<void()> work)>;

// The driver's scheduler on the main loop and the platform clock. The work stays scheduled when the caller drops
// the cancel function, as the write queue does with its settle pauses.
NimoSchedule mainLoopScheduler();

} // namespace vorlen::nimo
