#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace vorlen {

// The device manager's store-backed properties: each reads its key of the store at every access and writes through
// the store's apply step, so that a write runs the key's side effect. Keeps nothing itself, so the manager's parts
// read and write the same values through an instance of their own.
class ManagerSettings {
public:
    using Dictionary = nlohmann::json;

    std::string defaultWearable() const;
    void setDefaultWearable(const std::string& value);
    std::string pendingWearable() const;
    void setPendingWearable(const std::string& value);
    std::string pendingDeviceName() const;
    void setPendingDeviceName(const std::string& value);
    std::string pendingDeviceAddress() const;
    void setPendingDeviceAddress(const std::string& value);
    std::string deviceName() const;
    void setDeviceName(const std::string& value);
    std::string deviceAddress() const;
    void setDeviceAddress(const std::string& value);
    std::string defaultController() const;
    void setDefaultController(const std::string& value);
    std::string pendingController() const;
    void setPendingController(const std::string& value);
    std::string controllerDeviceName() const;
    void setControllerDeviceName(const std::string& value);
    bool screenDisabled() const;
    void setScreenDisabled(bool value);
    std::string preferredMic() const;
    void setPreferredMic(const std::string& value);
    bool autoBrightness() const;
    void setAutoBrightness(bool value);
    std::int64_t brightness() const;
    void setBrightness(std::int64_t value);
    std::int64_t headUpAngle() const;
    void setHeadUpAngle(std::int64_t value);
    bool sensingEnabled() const;
    void setSensingEnabled(bool value);
    bool localSttFallbackActive() const;
    void setLocalSttFallbackActive(bool value);
    bool shouldSendPcm() const;
    void setShouldSendPcm(bool value);
    bool shouldSendLc3() const;
    void setShouldSendLc3(bool value);
    bool shouldSendTranscript() const;
    void setShouldSendTranscript(bool value);
    bool contextualDashboard() const;
    void setContextualDashboard(bool value);
    bool searching() const;
    void setSearching(bool value);
    bool searchingController() const;
    void setSearchingController(bool value);
    bool glassesBluetoothClassicConnected() const;
    void setGlassesBluetoothClassicConnected(bool value);
    bool glassesBluetoothClassicProfilesConnected() const;
    void setGlassesBluetoothClassicProfilesConnected(bool value);
    bool glassesBluetoothAudioRouted() const;
    void setGlassesBluetoothAudioRouted(bool value);
    std::vector<std::string> micRanking() const;
    bool shouldSendBootingMessage() const;
    void setShouldSendBootingMessage(bool value);
    bool systemMicUnavailable() const;
    void setSystemMicUnavailable(bool value);
    bool headUp() const;
    void setHeadUp(bool value);
    // The kit's wish for microphone audio ("bluetooth" "micEnabled", not the glasses' key).
    bool micEnabled() const;
    void setMicEnabled(bool value);
    std::string currentMic() const;
    void setCurrentMic(const std::string& value);
    Dictionary searchResults() const;
    void setSearchResults(const Dictionary& value);
    Dictionary wifiScanResults() const;
    std::vector<std::string> lastLog() const;
    bool otherBtConnected() const;
    void setOtherBtConnected(bool value);
};

} // namespace vorlen
