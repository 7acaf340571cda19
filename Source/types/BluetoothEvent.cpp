/*
 * Gives an event its text form by visiting the payload variant, and wraps a name and dictionary as
 * a RawEvent.
 */
#include "vorlen/types/BluetoothEvent.hpp"

#include <nlohmann/json.hpp>

#include "vorlen/types/DescriptionText.hpp"

namespace vorlen {

std::string BluetoothEvent::description() const
{
    return std::visit(
        [](const auto& payload) -> std::string {
            // RawEvent has no description() of its own; the discarded branch keeps that call from
            // being compiled for it.
            if constexpr (std::is_same_v<std::decay_t<decltype(payload)>, RawEvent>) {
                return payload.name + ": " + describeDictionary(payload.values);
            } else {
                return payload.description();
            }
        },
        payload_);
}

BluetoothEvent BluetoothEvent::raw(std::string name, MessageDictionary values)
{
    return BluetoothEvent(RawEvent{std::move(name), std::move(values)});
}

} // namespace vorlen
