#include "vorlen/manager/ManagerSettings.hpp"

#include "vorlen/manager/StoredValues.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/DeviceStore.hpp"

namespace vorlen {

// ---- store-backed properties

#define VORLEN_TEXT_PROPERTY(getter, setter, ns, key, fallback)                                                        \
    std::string ManagerSettings::getter() const                                                                        \
    {                                                                                                                  \
        return stored::text(ns, key, fallback);                                                                        \
    }                                                                                                                  \
    void ManagerSettings::setter(const std::string& value)                                                             \
    {                                                                                                                  \
        DeviceStore::shared().apply(ns, key, value);                                                                   \
    }
#define VORLEN_FLAG_PROPERTY(getter, setter, ns, key, fallback)                                                        \
    bool ManagerSettings::getter() const                                                                               \
    {                                                                                                                  \
        return stored::flag(ns, key, fallback);                                                                        \
    }                                                                                                                  \
    void ManagerSettings::setter(bool value)                                                                           \
    {                                                                                                                  \
        DeviceStore::shared().apply(ns, key, value);                                                                   \
    }
#define VORLEN_INTEGER_PROPERTY(getter, setter, ns, key, fallback)                                                     \
    std::int64_t ManagerSettings::getter() const                                                                       \
    {                                                                                                                  \
        return stored::integer(ns, key).value_or(fallback);                                                            \
    }                                                                                                                  \
    void ManagerSettings::setter(std::int64_t value)                                                                   \
    {                                                                                                                  \
        DeviceStore::shared().apply(ns, key, value);                                                                   \
    }

VORLEN_TEXT_PROPERTY(defaultWearable, setDefaultWearable, "bluetooth", "default_wearable", "")
VORLEN_TEXT_PROPERTY(pendingWearable, setPendingWearable, "bluetooth", "pending_wearable", "")
VORLEN_TEXT_PROPERTY(pendingDeviceName, setPendingDeviceName, "bluetooth", "pending_device_name", "")
VORLEN_TEXT_PROPERTY(pendingDeviceAddress, setPendingDeviceAddress, "bluetooth", "pending_device_address", "")
VORLEN_TEXT_PROPERTY(deviceName, setDeviceName, "bluetooth", "device_name", "")
VORLEN_TEXT_PROPERTY(deviceAddress, setDeviceAddress, "bluetooth", "device_address", "")
VORLEN_TEXT_PROPERTY(defaultController, setDefaultController, "bluetooth", "default_controller", "")
VORLEN_TEXT_PROPERTY(pendingController, setPendingController, "bluetooth", "pending_controller", "")
VORLEN_TEXT_PROPERTY(controllerDeviceName, setControllerDeviceName, "bluetooth", "controller_device_name", "")
VORLEN_FLAG_PROPERTY(screenDisabled, setScreenDisabled, "bluetooth", "screen_disabled", false)
VORLEN_TEXT_PROPERTY(preferredMic, setPreferredMic, "bluetooth", "preferred_mic", "auto")
VORLEN_FLAG_PROPERTY(autoBrightness, setAutoBrightness, "bluetooth", "auto_brightness", true)
VORLEN_INTEGER_PROPERTY(brightness, setBrightness, "bluetooth", "brightness", 50)
VORLEN_INTEGER_PROPERTY(headUpAngle, setHeadUpAngle, "bluetooth", "head_up_angle", 30)
VORLEN_FLAG_PROPERTY(sensingEnabled, setSensingEnabled, "bluetooth", "sensing_enabled", true)
VORLEN_FLAG_PROPERTY(localSttFallbackActive, setLocalSttFallbackActive, "bluetooth", "local_stt_fallback_active", false)
VORLEN_FLAG_PROPERTY(shouldSendPcm, setShouldSendPcm, "bluetooth", "should_send_pcm", false)
VORLEN_FLAG_PROPERTY(shouldSendLc3, setShouldSendLc3, "bluetooth", "should_send_lc3", false)
VORLEN_FLAG_PROPERTY(shouldSendTranscript, setShouldSendTranscript, "bluetooth", "should_send_transcript", false)
VORLEN_FLAG_PROPERTY(contextualDashboard, setContextualDashboard, "bluetooth", "contextual_dashboard", true)
VORLEN_FLAG_PROPERTY(searching, setSearching, "bluetooth", "searching", false)
VORLEN_FLAG_PROPERTY(searchingController, setSearchingController, "bluetooth", "searchingController", false)
VORLEN_FLAG_PROPERTY(glassesBluetoothClassicConnected, setGlassesBluetoothClassicConnected, "glasses",
                     "bluetoothClassicConnected", false)
VORLEN_FLAG_PROPERTY(glassesBluetoothClassicProfilesConnected, setGlassesBluetoothClassicProfilesConnected, "glasses",
                     "bluetoothClassicProfilesConnected", false)
VORLEN_FLAG_PROPERTY(glassesBluetoothAudioRouted, setGlassesBluetoothAudioRouted, "glasses", "bluetoothAudioRouted",
                     false)
VORLEN_FLAG_PROPERTY(shouldSendBootingMessage, setShouldSendBootingMessage, "bluetooth", "shouldSendBootingMessage",
                     true)
VORLEN_FLAG_PROPERTY(systemMicUnavailable, setSystemMicUnavailable, "bluetooth", "systemMicUnavailable", false)
VORLEN_FLAG_PROPERTY(headUp, setHeadUp, "glasses", "headUp", false)
VORLEN_FLAG_PROPERTY(micEnabled, setMicEnabled, "bluetooth", "micEnabled", false)
VORLEN_TEXT_PROPERTY(currentMic, setCurrentMic, "bluetooth", "currentMic", "")
VORLEN_FLAG_PROPERTY(otherBtConnected, setOtherBtConnected, "bluetooth", "otherBtConnected", false)

#undef VORLEN_TEXT_PROPERTY
#undef VORLEN_FLAG_PROPERTY
#undef VORLEN_INTEGER_PROPERTY

std::vector<std::string> ManagerSettings::micRanking() const
{
    return stored::textList("bluetooth", "micRanking").value_or(MicMap::sources("auto"));
}

ManagerSettings::Dictionary ManagerSettings::searchResults() const
{
    return stored::dictionaryList("bluetooth", "searchResults");
}

void ManagerSettings::setSearchResults(const Dictionary& value)
{
    DeviceStore::shared().apply("bluetooth", "searchResults", value);
}

ManagerSettings::Dictionary ManagerSettings::wifiScanResults() const
{
    return stored::dictionaryList("bluetooth", "wifiScanResults");
}

std::vector<std::string> ManagerSettings::lastLog() const
{
    return stored::textList("bluetooth", "lastLog").value_or(std::vector<std::string>{});
}

} // namespace vorlen
