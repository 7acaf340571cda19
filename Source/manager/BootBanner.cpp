#include "vorlen/manager/BootBanner.hpp"

#include "vorlen/platform/Runtime.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <array>
#include <string_view>

namespace vorlen {

namespace {

constexpr std::array<std::string_view, 4> frames{"\u2191", "\u2197", "\u2191", "\u2196"};

awaitable<void> showText(BootBanner::CurrentDriver currentDriver, std::string text)
{
    if (auto driver = currentDriver())
        co_await driver->sendTextWall(std::move(text));
}

struct Run : std::enable_shared_from_this<Run> {
    BootBanner::CurrentDriver currentDriver;
    std::size_t frameIndex = 0;
    int completedCycles = 0;

    void step()
    {
        if (completedCycles < BootBanner::cycles) {
            Runtime::shared().spawn(showText(currentDriver, BootBanner::frameText(frameIndex)), "bootBannerFrame");
            frameIndex = (frameIndex + 1) % frames.size();
            if (frameIndex == 0)
                ++completedCycles;
            postDelayed(BootBanner::frameInterval, [self = shared_from_this()] { self->step(); });
            return;
        }
        Runtime::shared().spawn(showText(currentDriver, BootBanner::closingText()), "bootBannerClosing");
        postDelayed(BootBanner::closingDelay, [driverOf = currentDriver] {
            if (auto driver = driverOf())
                driver->clearDisplay();
        });
    }
};

} // namespace

std::string BootBanner::frameText(std::size_t frameIndex)
{
    auto frame = frames[frameIndex % frames.size()];
    return std::string(20, ' ') + std::string(frame) + " VorlenOS Booting " + std::string(frame);
}

std::string BootBanner::closingText()
{
    return std::string(18, ' ') + "/// VorlenOS Connected \\\\\\";
}

void BootBanner::play(CurrentDriver currentDriver)
{
    Bridge::log("MAN: playStartupSequence()");
    auto run = std::make_shared<Run>();
    run->currentDriver = std::move(currentDriver);
    postDelayed(firstDelay, [run] { run->step(); });
}

} // namespace vorlen
