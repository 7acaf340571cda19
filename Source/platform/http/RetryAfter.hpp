#pragma once

#include "vorlen/platform/Clock.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorlen::http {

// The wait a Retry-After field value asks for (RFC 9110 section 10.2.3): delay-seconds, or an HTTP-date in any of
// its three forms, taken against `nowWallMillis` (a date already past asks for no wait). Nothing for a value that is
// neither.
std::optional<Clock::duration> retryAfterDelay(std::string_view value, std::int64_t nowWallMillis);

} // namespace vorlen::http
