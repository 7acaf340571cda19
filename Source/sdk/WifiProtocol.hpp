/*
 * Declares the session state and the values with which correlated Wi-Fi requests are made and
 * their answers checked. WifiSessionCapabilities is reset for a session and then given version
 * information; its mode getters derive the request mode from the stored capability at each call,
 * so they follow a change at once. The pending records have room for a request's identifiers and
 * epoch, and the parsers take such identifiers to accept or refuse an answer.
 */
#pragma once

#include "vorlen/types/WifiResponseEnvelope.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

// What the glasses of the current session support for one kind of correlated Wi-Fi result.
struct WifiProtocolCapability {
    // After version information, legacy stands for an absent version entry and unsupported for one
    // that is present but not usable; unknown means nothing has been learned yet.
    enum class Kind { supported, unknown, unsupported, legacy };
    Kind kind = Kind::unknown;
    std::int64_t version = 0; // meaningful for `supported` only

    static WifiProtocolCapability supported(std::int64_t version) { return {Kind::supported, version}; }
    static WifiProtocolCapability unknown() { return {Kind::unknown, 0}; }
    static WifiProtocolCapability unsupported() { return {Kind::unsupported, 0}; }
    static WifiProtocolCapability legacy() { return {Kind::legacy, 0}; }
    // Compares version as well as kind; the factories without a version argument set it to 0, so
    // two values of such a kind are equal.
    friend bool operator==(const WifiProtocolCapability&, const WifiProtocolCapability&) = default;
};

enum class WifiRequestMode { discovering, modern, legacy, unsupported };

// The capability record of one glasses session; the epoch tells requests of an older session apart.
class WifiSessionCapabilities {
public:
    // Empty while no identifier is known, and a version 1 entry then counts as unsupported.
    std::string sessionId;
    std::uint64_t epoch = 0;
    WifiProtocolCapability forgetResult = WifiProtocolCapability::unknown();
    WifiProtocolCapability savedNetworks = WifiProtocolCapability::unknown();

    void reset(const std::string& newSessionId = "");
    // Takes the session identifier and both capabilities from a version-information body.
    void applyVersionInfo1(const nlohmann::json& values);
    WifiRequestMode forgetMode() const { return requestMode(forgetResult); }
    WifiRequestMode savedNetworksMode() const { return requestMode(savedNetworks); }

private:
    static WifiRequestMode requestMode(const WifiProtocolCapability& capability);
    WifiProtocolCapability capability(const nlohmann::json* value) const;
};

// A new enumerator needs a name in rawValue, or it is written as "failed", and a place in the list
// that wifiForgetOutcomeFromRawValue searches.
enum class WifiForgetOutcome { confirmed, dispatched, notFound, unsupported, failed, legacyUnverified };
// The view points at a string literal, so it stays valid for the whole run.
std::string_view rawValue(WifiForgetOutcome outcome);
std::optional<WifiForgetOutcome> wifiForgetOutcomeFromRawValue(std::string_view text);

struct WifiForgetResult {
    std::string ssid;
    // Starts as failed, so a result that was never filled in does not read as confirmed.
    WifiForgetOutcome outcome = WifiForgetOutcome::failed;
    // Unset when the answer held no boolean here, which is not the same as false.
    std::optional<bool> connected;
    std::optional<std::string> currentSsid;
    std::optional<std::string> localIp;
    std::optional<std::string> error;

    nlohmann::json values() const;
    friend bool operator==(const WifiForgetResult&, const WifiForgetResult&) = default;
};

enum class SavedWifiNetworksOutcome { confirmed, unsupported, failed };
std::string_view rawValue(SavedWifiNetworksOutcome outcome);
std::optional<SavedWifiNetworksOutcome> savedWifiNetworksOutcomeFromRawValue(std::string_view text);

struct SavedWifiNetworksResult {
    SavedWifiNetworksOutcome outcome = SavedWifiNetworksOutcome::failed;
    // After parsing, holds no blank or repeated names, and is empty unless the outcome is
    // confirmed.
    std::vector<std::string> networks;
    std::optional<std::string> error;

    nlohmann::json values() const;
    friend bool operator==(const SavedWifiNetworksResult&, const SavedWifiNetworksResult&) = default;
};

inline constexpr std::string_view wifiCapabilityNegotiationTimeoutCode = "capability_negotiation_timeout";

// The correlated answers as the facade receives them (camel-case keys); nothing unless every check holds.
std::optional<WifiForgetResult> parseWifiForgetResult(std::string_view expectedRequestId, std::string_view expectedSid,
                                                      std::string_view expectedSsid, std::int64_t capabilityVersion,
                                                      const nlohmann::json& data);
// The networks array is required for every outcome, and must be empty when that outcome is not
// confirmed.
std::optional<SavedWifiNetworksResult> parseSavedWifiNetworks(std::string_view expectedRequestId,
                                                              std::string_view expectedSid,
                                                              std::int64_t capabilityVersion,
                                                              const nlohmann::json& data);
// Sets the ssid and the outcome legacyUnverified; the optional fields stay unset.
WifiForgetResult legacyWifiForgetResult(const std::string& ssid);

// The facade's records of the one forget and the one saved-networks listing in flight.
struct PendingWifiForgetRequest {
    std::string ssid;
    std::string requestId;
    std::string sid;
    std::uint64_t epoch = 0;
    // The same mode that a freshly reset session gives.
    WifiRequestMode mode = WifiRequestMode::discovering;
    bool commandSent = false;
};

struct PendingSavedWifiNetworks {
    std::string requestId;
    std::string sid;
    std::uint64_t epoch = 0;
    WifiRequestMode mode = WifiRequestMode::discovering;
    bool commandSent = false;
};

} // namespace vorlen
