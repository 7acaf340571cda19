#pragma once

#include "vorlen/manager/seam/SGCManager.hpp"
#include "vorlen/platform/Clock.hpp"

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

    static constexpr Clock::duration firstDelay = std::chrono::milliseconds(350);
    static constexpr Clock::duration frameInterval = std::chrono::milliseconds(250);
    static constexpr Clock::duration closingDelay = std::chrono::seconds(1);
    static constexpr int cycles = 2;

    // Logs "MAN: playStartupSequence()" and starts one run on the main loop.
    static void play(CurrentDriver currentDriver);

    static std::string frameText(std::size_t frameIndex);
    static std::string closingText();
};

} // namespace vorlen
