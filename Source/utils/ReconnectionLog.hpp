#pragma once

#include "vorlen/platform/RetryLoop.hpp"

#include <functional>
#include <string>

namespace vorlen {

// A reconnection attempt that logs as the drivers do: "<prefix>: Reconnection attempt N" before it and
// "<prefix>: Reconnection successful, stopping" after one that answered true.
RetryLoop::Attempt loggedReconnectionAttempt(std::string prefix, std::function<awaitable<bool>()> attempt);

// Logs "<prefix>: Max reconnection attempts (N) reached", for a loop ended by its limit.
std::function<void()> loggedReconnectionLimit(std::string prefix, int limit);

} // namespace vorlen
