#pragma once

#include "vorlen/platform/Clock.hpp"

#include <optional>

namespace vorlen {

// Notices when the glasses' microphone should be sending but has gone quiet.
// Times are monotonic seconds of whatever clock the owner uses.
struct GlassesMicWatchdog {
    std::optional<double> expectedSince;
    std::optional<double> lastActivity;
    std::optional<double> lastRetry;
    Clock::duration timeout = std::chrono::seconds(5);

    GlassesMicWatchdog() = default;

    // false forgets everything; true starts an expectation unless one is running.
    void expectAudio(bool expected, double at);
    // Audio that arrives while nothing is expected is not recorded.
    void receivedAudio(double at);
    // True (and remembered as a retry) once `timeout` has passed since the start of the
    // expectation, the last audio or the last retry, whichever is latest.
    bool shouldRetry(double at);
};

} // namespace vorlen
