#pragma once

#include <functional>
#include <string>

namespace vorlen {

// A diagnostic nothing in the kit starts: once started it logs the process's
// resident memory at a fixed interval with its growth since the start.
// start() and stop() belong to the main loop.
class MemoryMonitor {
public:
    static void start(double intervalSeconds = 30);
    static void stop();
    // Resident memory in MiB, or 0 when the system does not tell it. Any thread.
    static double currentMemoryMB();

    static bool isRunning();
    static double startMemoryMB();

    // The two log lines, for a reading in MiB.
    static std::string startLine(double baselineMB);
    static std::string tickLine(double currentMB, double growthMB);

    // Replaces the memory reading (tests); an empty function restores /proc/self/statm.
    static void setMemoryReaderForTesting(std::function<double()> reader);
};

} // namespace vorlen
