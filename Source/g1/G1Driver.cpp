#include "vorlen/g1/G1Driver.hpp"

#include "vorlen/g1/G1.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/types/DictionaryValues.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <boost/system/system_error.hpp>

namespace vorlen::g1 {

namespace {

std::int64_t storedNumber(const char* key, std::int64_t fallback)
{
    const auto value = DeviceStore::shared().get("bluetooth", key);
    return (value ? intValue(*value) : std::nullopt).value_or(fallback);
}

bool storedFlag(const char* key, bool fallback)
{
    const auto value = DeviceStore::shared().get("bluetooth", key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

// Once ready, the glasses are woken, asked for their battery and given the stored head-up angle and brightness,
// a little apart, each on whichever driver is active by then.
awaitable<void> readyRoutine(ModelHooks::ActiveDriver activeDriver)
{
    auto pause = [](Clock::duration d) -> awaitable<void> {
        try {
            co_await sleepFor(d);
        } catch (const boost::system::system_error&) {
        }
    };
    co_await pause(std::chrono::seconds(1));
    if (auto d = activeDriver()) {
        if (auto silent = d->capability<SilentModeCapability>())
            silent->setSilentMode(false);
        d->getBatteryStatus();
    }
    co_await pause(std::chrono::milliseconds(400));
    if (auto d = activeDriver())
        d->setHeadUpAngle(storedNumber("head_up_angle", 30));
    co_await pause(std::chrono::milliseconds(400));
    if (auto d = activeDriver())
        d->setBrightness(storedNumber("brightness", 50), storedFlag("auto_brightness", true));
    co_await pause(std::chrono::milliseconds(400));
}

} // namespace

void installDriver()
{
    ModelHooks hooks;
    hooks.onReady = [](ModelHooks::ActiveDriver activeDriver) {
        Runtime::shared().spawn(readyRoutine(std::move(activeDriver)), "g1Ready");
    };
    DriverFactory::install(
        {.name = std::string(DeviceTypes::G1),
         .rank = 200,
         .creator = [](const DriverHostPtr& host) -> std::shared_ptr<SGCManager> { return G1::make(host); },
         .hooks = std::move(hooks)});
}

} // namespace vorlen::g1
