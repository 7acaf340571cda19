#pragma once

#include "vorlen/types/DictionaryValues.hpp"

#include <optional>
#include <string>
#include <variant>

namespace vorlen {

// The glasses' Wi-Fi connection. Two dictionary forms: the message form ("state", "ssid", "localIp") of event
// bodies and snapshots, and the store form ("wifiConnected", "wifiSsid", "wifiLocalIp") of the "glasses" category.
class WifiStatus {
public:
    enum class State { disconnected, connected };

    // `ssid` is non-empty and trimmed; `localIp`, when present, too (the builders below guarantee it).
    struct Connected {
        std::string ssid{};
        std::optional<std::string> localIp{};
        friend bool operator==(const Connected&, const Connected&) = default;
    };
    struct Disconnected {
        friend bool operator==(const Disconnected&, const Disconnected&) = default;
    };
    using Case = std::variant<Connected, Disconnected>;

    WifiStatus() : value_(Disconnected{}) {}
    WifiStatus(Connected connected) : value_(std::move(connected)) {}
    WifiStatus(Disconnected disconnected) : value_(disconnected) {}

    static WifiStatus disconnected() { return WifiStatus(Disconnected{}); }

    // Normalising construction: false gives disconnected; true trims the SSID and address, and gives nothing when
    // the SSID is absent or blank (a blank address becomes absent).
    static std::optional<WifiStatus> fromStoreFields(bool connected, const std::optional<std::string>& ssid,
                                                     const std::optional<std::string>& localIp);
    // From the message form; a nested "wifi" dictionary is read instead of the outer one.
    static std::optional<WifiStatus> fromValues(const MessageDictionary& values);
    // From the flat entries of the "glasses" category.
    static std::optional<WifiStatus> fromStoreValues(const MessageDictionary& values);

    MessageDictionary values() const;
    MessageDictionary storeValues() const;
    std::string description() const;

    State state() const { return isConnected() ? State::connected : State::disconnected; }
    bool isConnected() const { return std::holds_alternative<Connected>(value_); }
    const Case& value() const { return value_; }
    // The connected case's fields, or nullptr when disconnected.
    const Connected* connected() const { return std::get_if<Connected>(&value_); }

    friend bool operator==(const WifiStatus&, const WifiStatus&) = default;

private:
    Case value_;
};

std::string_view rawValue(WifiStatus::State state);
std::optional<WifiStatus::State> wifiStatusStateFromRawValue(std::string_view text);

// One "wifi_status_change" event: the reported status and the glasses' error text, if any.
struct WifiStatusEvent {
    WifiStatus status;
    std::optional<std::string> error;

    WifiStatusEvent(WifiStatus status, std::optional<std::string> error = std::nullopt)
        : status(std::move(status)), error(std::move(error))
    {
    }
    // The normalising construction of WifiStatus, disconnected when it gives nothing; no error.
    WifiStatusEvent(bool connected, const std::optional<std::string>& ssid, const std::optional<std::string>& localIp);

    // Never fails: an unusable body gives disconnected; an empty "error" is dropped, any other is kept untrimmed.
    static WifiStatusEvent fromValues(const MessageDictionary& values);

    MessageDictionary values() const;
    std::string description() const;
};

} // namespace vorlen
