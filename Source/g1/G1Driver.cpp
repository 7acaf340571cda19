#include "vorlen/g1/G1Driver.hpp"

#include "vorlen/g1/G1.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ScopedTask.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/types/DictionaryValues.hpp"
#include "vorlen/utils/DeviceStore.hpp"

namespace vorlen::g1 {

namespace {

std::int64_t storedNumber(const DeviceStore& store, const char* key, std::int64_t fallback)
{
    const auto value = store.get("bluetooth", key);
    return (value ? intValue(*value) : std::nullopt).value_or(fallback);
}

bool storedFlag(const DeviceStore& store, const char* key, bool fallback)
{
    const auto value = store.get("bluetooth", key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

// Once ready, the glasses are woken, asked for their battery and given the stored head-up angle and brightness, a
// little apart. Only on the driver that became ready: the routine ends when another driver (perhaps of another model)
// has taken its place, or when it is cancelled. The settings come from the host's store.
awaitable<void> readyRoutine(ModelHooks::ActiveDriver activeDriver, DriverHostPtr host)
{
    using namespace std::chrono_literals;
    const std::weak_ptr<SGCManager> readyDriver = activeDriver();
    const std::pair<Clock::duration, void (*)(SGCManager&, const DeviceStore&)> steps[] = {
        {1s,
         [](SGCManager& d, const DeviceStore&) {
             if (auto silent = d.capability<SilentModeCapability>())
                 silent->setSilentMode(false);
             d.getBatteryStatus();
         }},
        {400ms, [](SGCManager& d, const DeviceStore& s) { d.setHeadUpAngle(storedNumber(s, "head_up_angle", 30)); }},
        {400ms,
         [](SGCManager& d, const DeviceStore& s) {
             d.setBrightness(storedNumber(s, "brightness", 50), storedFlag(s, "auto_brightness", true));
         }},
    };
    for (const auto& [pause, step] : steps) {
        co_await pauseFor(pause);
        const auto active = activeDriver();
        if (!active || active != readyDriver.lock())
            co_return;
        step(*active, host->store());
    }
    co_await pauseFor(400ms);
}

} // namespace

void installDriver()
{
    ModelHooks hooks;
    hooks.onReady = [](ModelHooks::ActiveDriver activeDriver, const DriverHostPtr& host) {
        host->runtime().spawn(readyRoutine(std::move(activeDriver), host), "g1Ready");
    };
    DriverFactory::install(
        {.name = std::string(DeviceTypes::G1),
         .rank = 200,
         .creator = [](const DriverHostPtr& host) -> std::shared_ptr<SGCManager> { return G1::make(host); },
         .hooks = std::move(hooks)});
}

} // namespace vorlen::g1
