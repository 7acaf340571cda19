#pragma once

#include "vorlen/types/DictionaryValues.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vorlen {

// The glasses' own Wi-Fi hotspot. Two dictionary forms: the message form ("state", "ssid", "password", "localIp",
// "frequency") and the store form ("hotspotEnabled", "hotspotSsid", "hotspotPassword", "hotspotGatewayIp",
// "hotspotFrequency") of the "glasses" category. The password never appears in a description.
class HotspotStatus {
public:
    enum class State { disabled, enabled };

    // The three texts are non-empty and trimmed; `frequency`, when present, is 1 or more (the builders below
    // guarantee it). `localIp` is the glasses' own address on their hotspot.
    struct Enabled {
        std::string ssid{};
        std::string password{};
        std::string localIp{};
        std::optional<std::int64_t> frequency{};
        friend bool operator==(const Enabled&, const Enabled&) = default;
    };
    struct Disabled {
        friend bool operator==(const Disabled&, const Disabled&) = default;
    };
    using Case = std::variant<Enabled, Disabled>;

    HotspotStatus() : value_(Disabled{}) {}
    HotspotStatus(Enabled enabled) : value_(std::move(enabled)) {}
    HotspotStatus(Disabled disabled) : value_(disabled) {}

    static HotspotStatus disabled() { return HotspotStatus(Disabled{}); }

    // Normalising construction: false gives disabled; true trims the three texts and gives nothing when any of
    // them is absent or blank; a frequency below 1 becomes absent.
    static std::optional<HotspotStatus> fromFields(bool enabled, const std::optional<std::string>& ssid,
                                                   const std::optional<std::string>& password,
                                                   const std::optional<std::string>& localIp,
                                                   std::optional<std::int64_t> frequency);
    static std::optional<HotspotStatus> fromStoreFields(bool enabled, const std::optional<std::string>& ssid,
                                                        const std::optional<std::string>& password,
                                                        const std::optional<std::string>& localIp,
                                                        std::optional<std::int64_t> frequency);
    // From the message form; a nested "hotspot" dictionary is read instead of the outer one.
    static std::optional<HotspotStatus> fromValues(const MessageDictionary& values);
    // From the flat entries of the "glasses" category.
    static std::optional<HotspotStatus> fromStoreValues(const MessageDictionary& values);

    MessageDictionary values() const;
    MessageDictionary storeValues() const;
    std::string description() const;

    State state() const { return isEnabled() ? State::enabled : State::disabled; }
    bool isEnabled() const { return std::holds_alternative<Enabled>(value_); }
    const Case& value() const { return value_; }
    // The enabled case's fields, or nullptr when disabled.
    const Enabled* enabled() const { return std::get_if<Enabled>(&value_); }

    friend bool operator==(const HotspotStatus&, const HotspotStatus&) = default;

private:
    Case value_;
};

std::string_view rawValue(HotspotStatus::State state);
std::optional<HotspotStatus::State> hotspotStatusStateFromRawValue(std::string_view text);

// One "hotspot_status_change" event.
struct HotspotStatusEvent {
    HotspotStatus status;

    explicit HotspotStatusEvent(HotspotStatus status) : status(std::move(status)) {}
    // The normalising construction without frequency, disabled when it gives nothing.
    HotspotStatusEvent(bool enabled, const std::optional<std::string>& ssid, const std::optional<std::string>& password,
                       const std::optional<std::string>& localIp);

    // Never fails: an unusable body gives disabled.
    static HotspotStatusEvent fromValues(const MessageDictionary& values);

    MessageDictionary values() const;
    std::string description() const;
};

// One "hotspot_error" event; keeps the body as received and reads it on demand.
struct HotspotErrorEvent {
    JsonValue values;

    explicit HotspotErrorEvent(MessageDictionary values);
    static HotspotErrorEvent fromValues(const MessageDictionary& values);

    std::optional<std::string> message() const { return stringValue(values, "errorMessage"); }
    std::optional<std::int64_t> timestamp() const { return intValue(dictionaryEntry(values, "timestamp")); }
    std::string description() const { return "HotspotErrorEvent(message: " + message().value_or("unknown") + ")"; }
};

} // namespace vorlen
