/*
 * Logs the process's memory at a fixed interval together with its growth since a baseline.
 * Starting records and logs the baseline at once, then posts the creation of the timer to the
 * runtime; each tick takes a new reading and compares it with that baseline. The monitor's state
 * has no lock and relies on its callers staying on one loop, whereas the replaceable reader has
 * its own mutex.
 */
#include "vorlen/utils/MemoryMonitor.hpp"

#include "vorlen/platform/Runtime.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>

namespace vorlen {
namespace {

struct MonitorState {
    std::unique_ptr<RepeatingTimer> timer;
    double startMemoryMB = 0;
    // Bumped by every start and stop, so a timer whose start was overtaken is never created.
    std::uint64_t generation = 0;
};

MonitorState& state()
{
    static MonitorState s;
    return s;
}

std::mutex& readerMutex()
{
    static std::mutex m;
    return m;
}

std::function<double()>& reader()
{
    static std::function<double()> r;
    return r;
}

double residentFromStatm()
{
    std::ifstream statm("/proc/self/statm");
    long long sizePages = 0;
    long long residentPages = 0;
    // The first two fields of statm are the total and the resident size, both counted in pages.
    if (!(statm >> sizePages >> residentPages))
        return 0;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pageSize <= 0 || residentPages < 0)
        return 0;
    // With 4096-byte pages, 25600 resident pages give 100 MiB.
    return static_cast<double>(residentPages) * static_cast<double>(pageSize) / 1024.0 / 1024.0;
}

std::string formatted(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

} // namespace

double MemoryMonitor::currentMemoryMB()
{
    std::function<double()> r;
    {
        // The function is copied under the lock and called after it is released, so a reader may
        // itself replace the reader without a deadlock.
        std::lock_guard lock(readerMutex());
        r = reader();
    }
    return r ? r() : residentFromStatm();
}

void MemoryMonitor::setMemoryReaderForTesting(std::function<double()> r)
{
    std::lock_guard lock(readerMutex());
    reader() = std::move(r);
}

std::string MemoryMonitor::startLine(double baselineMB)
{
    return "\U0001F4CA Memory Monitor started - baseline: " + formatted("%.1f", baselineMB) + " MB";
}

std::string MemoryMonitor::tickLine(double currentMB, double growthMB)
{
    // Both limits are exclusive: growth of exactly 50 still gets the middle sign, and exactly 20
    // or a shrinking process gets the last one.
    const char* sign = growthMB > 50 ? "\U0001F534" : growthMB > 20 ? "\U0001F7E1" : "\u26AA";
    return "\U0001F4CA Memory: " + formatted("%.1f", currentMB) + " MB (\u0394 " + formatted("%+.1f", growthMB) +
           " MB) " + sign;
}

void MemoryMonitor::start(double intervalSeconds)
{
    // Ends an earlier run and bumps the generation, so the number captured below belongs to this
    // start alone.
    stop();
    auto& s = state();
    s.startMemoryMB = currentMemoryMB();
    Bridge::log(startLine(s.startMemoryMB));
    const auto generation = s.generation;
    auto& runtime = Runtime::shared();
    runtime.post([&runtime, generation, intervalSeconds] {
        auto& s = state();
        if (s.generation != generation)
            return; // stopped or restarted before the timer was made
        s.timer = std::make_unique<RepeatingTimer>(runtime);
        // As the platform's timers do, an interval below 0.1 ms is taken as 0.1 ms.
        s.timer->start(seconds(std::max(intervalSeconds, 0.0001)), [] {
            const double current = currentMemoryMB();
            Bridge::log(tickLine(current, current - state().startMemoryMB));
        });
    });
}

void MemoryMonitor::stop()
{
    auto& s = state();
    ++s.generation;
    if (s.timer) {
        s.timer->stop();
        s.timer.reset();
    }
}

bool MemoryMonitor::isRunning()
{
    // Stays false after start() until the posted task has made the timer.
    return state().timer != nullptr;
}

double MemoryMonitor::startMemoryMB()
{
    // The baseline outlives stop() and is 0 before the first start.
    return state().startMemoryMB;
}

} // namespace vorlen
