#pragma once

#include "vorlen/platform/Log.hpp"

#include <exception>
#include <string>
#include <utility>

namespace vorlen {

// Calls the host's code. What it throws is logged with the callback's name (to the system log only, so that a
// throwing didLog is not called again for its own line) and goes no further: one careless callback neither ends the
// loop nor skips the kit's own work after it.
template <typename F> void callHost(const char* callback, F&& call) noexcept
{
    try {
        std::forward<F>(call)();
    } catch (const std::exception& e) {
        Logger("SDK").error(std::string(callback) + " threw: " + e.what());
    } catch (...) {
        Logger("SDK").error(std::string(callback) + " threw");
    }
}

} // namespace vorlen
