/*
 * Keeps the process-wide bridging flag in an atomic and the replaceable prompt reset behind a
 * mutex, so both may be used from several threads.
 */
#include "vorlen/sdk/CameraGlassesLink.hpp"

#include <atomic>
#include <mutex>

namespace vorlen {

namespace {

std::atomic<bool> transportBridging{true};
std::mutex resetMutex;
std::function<void()> staleBondPromptReset;

} // namespace

bool CameraGlassesLink::enableTransportBridging()
{
    return transportBridging.load();
}

void CameraGlassesLink::setEnableTransportBridging(bool enabled)
{
    transportBridging.store(enabled);
}

void CameraGlassesLink::clearStaleIosBondPrompt()
{
    // Copied under the lock but called after its release, so a reset that installs another one
    // does not deadlock.
    std::function<void()> reset;
    {
        std::lock_guard lock(resetMutex);
        reset = staleBondPromptReset;
    }
    if (reset)
        reset();
}

void CameraGlassesLink::setClearStaleIosBondPrompt(std::function<void()> reset)
{
    std::lock_guard lock(resetMutex);
    staleBondPromptReset = std::move(reset);
}

} // namespace vorlen
