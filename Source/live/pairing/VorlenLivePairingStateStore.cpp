#include "vorlen/live/pairing/VorlenLivePairingStateStore.hpp"

#include "vorlen/live/wire/SaturatingMath.hpp"

#include "vorlen/manager/seam/DriverHost.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"
#include "vorlen/utils/HostEvents.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>

namespace vorlen::live {

VorlenLivePairingStateStore::VorlenLivePairingStateStore(Defaults* defaults, bool publishes)
    : defaults_(defaults), publishes_(publishes)
{
}

void VorlenLivePairingStateStore::publishTo(const std::shared_ptr<DriverHost>& host)
{
    host_ = host;
}

std::int64_t VorlenLivePairingStateStore::nowMs()
{
    // The wall clock read once per session (each virtual-time session in tests is one) and moved on by the steady
    // clock: a pause's end is kept as a wall time so that it outlives the process, while within the process it runs
    // out on the steady clock whatever the user or a time server does to the phone's clock. Main loop only.
    struct Anchor {
        Clock::time_point sessionStart{};
        Clock::time_point steady{};
        std::int64_t wall = 0;
        bool set = false;
    };
    static Anchor anchor;
    const auto steady = Clock::now();
    // Only virtual time starts sessions anew; the two real readings differ by the time between them.
    const auto sessionStart = Clock::isVirtual() ? steady - Clock::uptime() : Clock::time_point{};
    if (!anchor.set || anchor.sessionStart != sessionStart || steady < anchor.steady)
        anchor = {sessionStart, steady, Clock::wallMillis(), true};
    return saturatingAdd(anchor.wall,
                         std::chrono::duration_cast<std::chrono::milliseconds>(steady - anchor.steady).count());
}

Defaults& VorlenLivePairingStateStore::defaults() const
{
    if (defaults_)
        return *defaults_;
    const auto host = host_.lock();
    return host ? host->defaults() : DriverHost::detached()->defaults();
}

std::optional<VorlenLivePairingTransition> VorlenLivePairingStateStore::ensureRestored(const std::string& savedDeviceId)
{
    return ensureRestored(savedDeviceId, nowMs());
}

std::optional<VorlenLivePairingTransition> VorlenLivePairingStateStore::ensureRestored(const std::string& savedDeviceId,
                                                                                       std::int64_t now)
{
    if (restored_) {
        publish(false);
        return std::nullopt;
    }
    restored_ = true;
    auto& db = defaults();
    nlohmann::json values = db.dictionary(std::string(defaultsKey)).value_or(nlohmann::json::object());
    for (const auto key : VorlenLivePairingStateMachine::legacyKeys) {
        const std::string k(key);
        if (!db.contains(k))
            continue;
        // Any stored value comes along; the restore reads only text under the phase key.
        if (auto text = db.string(k))
            values[k] = *text;
        else if (auto number = db.doubleValue(k))
            values[k] = *number;
        else
            values[k] = true;
    }
    const auto transition = machine_.restore(values, savedDeviceId, now);
    for (const auto key : VorlenLivePairingStateMachine::legacyKeys)
        db.remove(std::string(key));
    persist();
    publish(true);
    Bridge::log("PAIRFLOW: pairing_state restore note=" + transition.note + " state=" + describe());
    return transition;
}

VorlenLivePairingTransition VorlenLivePairingStateStore::update(std::string_view source, const Step& step)
{
    const auto before = machine_.state;
    const auto recordBefore = machine_.persisted();
    const auto transition = step(machine_);
    if (machine_.persisted() != recordBefore)
        persist();
    const bool stateChanged = machine_.state != before;
    if (stateChanged)
        publish(true);
    if (transition.effect != VorlenLivePairingEffect::none || stateChanged)
        Bridge::log("PAIRFLOW: pairing_state source=" + std::string(source) + " effect=" +
                    std::string(effectName(transition.effect)) + " note=" + transition.note + " state=" + describe());
    return transition;
}

void VorlenLivePairingStateStore::persist()
{
    auto& db = defaults();
    const std::string key(defaultsKey);
    nlohmann::json record = db.dictionary(key).value_or(nlohmann::json::object());
    // Keys this version does not own stay as they are.
    for (const auto key : VorlenLivePairingStateMachine::keys)
        record.erase(std::string(key));
    const auto owned = machine_.persisted();
    for (const auto& [k, v] : owned.items())
        record[k] = v;
    if (record.empty())
        db.remove(key);
    else
        db.setDictionary(key, record);
}

void VorlenLivePairingStateStore::publish(bool emitEvent)
{
    if (!publishes_)
        return;
    auto host = host_.lock();
    if (!host)
        host = DriverHost::detached();
    const auto map = machine_.state.toMap();
    host->store().apply("glasses", "pairingState", map);
    if (emitEvent)
        host->events().sendTypedMessage("pairing_state_changed", {{"state", map}});
}

} // namespace vorlen::live
