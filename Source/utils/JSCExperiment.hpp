#pragma once

#include "vorlen/platform/Runtime.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorlen {

// A diagnostic nothing in the kit starts: measures what one script context
// costs in memory by creating contexts in waves and logging the process's
// memory before and after each wave, to the kit log, its own log channel and
// "jsc-spike.log" in the documents folder.
class JSCExperiment {
public:
    static constexpr std::string_view environmentVariable = "VORLEN_RUN_JSC_BENCH";

    // Starts the benchmark 5 s from now, only when the environment names the variable (any value).
    static void maybeAutoBenchmark();
    // Runs the benchmark on a worker thread of its own and returns at once.
    static void runBenchmark();
    // The benchmark itself, for a caller that drives it on its own loop.
    static awaitable<void> benchmark();

    static std::int64_t spawn(std::int64_t count);
    static bool spawnOne(const std::string& id);
    static void killAll();
    static std::int64_t aliveCount();
    // Keys "spawned", "totalAlive", "baselineMB", "beforeMB", "afterMB", "deltaMB", "perContextMB".
    static awaitable<nlohmann::json> spawnAndMeasure(std::int64_t count, double baselineMB);

    // Calls of "__dispatch" that the contexts' scripts made (each context ticks once).
    static std::int64_t dispatchedTicks();
    static std::filesystem::path logFilePath();

    // One benchmark message to the three places.
    static void jlog(std::string_view message);
};

} // namespace vorlen
