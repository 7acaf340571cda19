#pragma once

#include <string>
#include <string_view>

namespace vorlen::example {

// `prefix` and the wall-clock milliseconds ("rgb-1700000000123"), unique within the process: a second id in
// the same millisecond gets a counter ("rgb-1700000000123-1"), so two requests sent in one main-loop turn never
// share an identifier. Thread-safe.
std::string uniqueTimedRequestId(std::string_view prefix);

} // namespace vorlen::example
