#pragma once

#include "vorlen/manager/seam/SGCManager.hpp"

#include <functional>
#include <memory>
#include <string>

namespace vorlen {

// A short animation on the glasses' display: an arrow swinging around "VorlenOS
// Booting" twice, a closing "VorlenOS Connected" line, then an empty display.
// Each step draws on the driver current at that moment and skips it when there
// is none; a run cannot be stopped.
class BootBanner {
public:
    using CurrentDriver = std::function<std::shared_ptr<SGCManager>()>;

    static constexpr double firstDelay = 0.35;
    static constexpr double frameInterval = 0.25;
    static constexpr double closingDelay = 1.0;
    static constexpr int cycles = 2;

    // Logs "MAN: playStartupSequence()" and starts one run on the main loop.
    static void play(CurrentDriver currentDriver);

    static std::string frameText(std::size_t frameIndex);
    static std::string closingText();
};

} // namespace vorlen
