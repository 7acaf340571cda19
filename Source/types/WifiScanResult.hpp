#pragma once

#include "vorlen/types/DictionaryValues.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace vorlen {

// One network found by a Wi-Fi scan of the glasses.
struct WifiScanResult {
    std::string ssid;
    bool requiresPassword;
    std::int64_t signalStrength; // -1 when not reported
    std::optional<std::int64_t> frequency;

    // Never fails: "" / false / -1 / absent for what the dictionary lacks.
    static WifiScanResult fromValues(const MessageDictionary& values);
    MessageDictionary dictionary() const;
    std::string description() const;
};

} // namespace vorlen
