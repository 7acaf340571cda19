#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

// Pure rules that classify audio ports against the glasses' device pattern.
namespace BluetoothAudioRoute {

struct Port {
    std::string name;
    std::string portType;
};

struct Observation {
    std::int64_t bluetoothOutputCount = 0;
    std::int64_t targetNameOutputCount = 0;
    std::int64_t matchingOutputCount = 0;
    bool operator==(const Observation&) const = default;
};

struct ProfileObservation {
    bool profilesConnected = false;
    bool audioRouted = false;
    bool operator==(const ProfileObservation&) const = default;
};

Observation observe(const std::vector<Port>& outputs, std::string_view target, bool isIOSAppOnMac);
ProfileObservation observeProfiles(const std::vector<Port>& outputs, const std::optional<std::vector<Port>>& inputs,
                                   std::string_view target, bool isIOSAppOnMac);
bool matches(std::string_view name, std::string_view portType, std::string_view target, bool isIOSAppOnMac);

// Case-insensitive containment under the Unicode case rules; false for an empty
// part. Also used by the session monitor for its own name tests.
bool containsIgnoringCase(std::string_view text, std::string_view part);

} // namespace BluetoothAudioRoute
} // namespace vorlen
