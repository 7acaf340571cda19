#pragma once

#include <cstdint>
#include <string>

namespace vorlen {

// What the glasses reported, read from the store's "glasses" namespace at every
// access. A value of another type than the member's reads as absent; nothing is
// converted or cached. The glasses drivers' status getters.
class GlassesStatusView {
public:
    bool fullyBooted() const;
    bool connected() const;
    std::string appVersion() const;
    std::string buildNumber() const;
    std::string deviceModel() const;
    std::string androidVersion() const;
    std::string otaVersionUrl() const;
    std::string firmwareVersion() const;
    std::string bluetoothMacAddress() const;
    std::string serialNumber() const;
    std::string style() const;
    std::string color() const;
    bool micEnabled() const;
    bool voiceActivityDetectionEnabled() const;
    // -1 while no level has been reported.
    std::int64_t batteryLevel() const;
    bool headUp() const;
    bool charging() const;
    // True when nothing is stored.
    bool caseOpen() const;
    // True when nothing is stored.
    bool caseRemoved() const;
    bool caseCharging() const;
    std::int64_t caseBatteryLevel() const;

protected:
    GlassesStatusView() = default;
    ~GlassesStatusView() = default;

    static bool glassesFlag(const char* key, bool fallback);
    static std::string glassesText(const char* key);
    static std::int64_t glassesInteger(const char* key, std::int64_t fallback);
};

} // namespace vorlen
