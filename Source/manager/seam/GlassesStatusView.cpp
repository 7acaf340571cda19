/*
 * Answers each getter with a fresh lookup in the shared store through one of three typed helpers,
 * which put a fallback in place of a missing or mistyped value. The getter chooses the key and,
 * for flags and numbers, the fallback, so callers never see an error. As nothing is held between
 * calls, two getters called in a row may reflect different reports.
 */
#include "vorlen/manager/seam/GlassesStatusView.hpp"

#include "vorlen/utils/BluetoothSdkDefaults.hpp"
#include "vorlen/utils/DeviceStore.hpp"

namespace vorlen {

// Only a JSON true or false counts: a stored 1 or "true" gives the fallback.
bool GlassesStatusView::glassesFlag(const char* key, bool fallback)
{
    auto value = DeviceStore::shared().get("glasses", key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

// Missing text and stored empty text look the same to the caller.
std::string GlassesStatusView::glassesText(const char* key)
{
    auto value = DeviceStore::shared().get("glasses", key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::int64_t GlassesStatusView::glassesInteger(const char* key, std::int64_t fallback)
{
    // Only a whole number counts: text or a floating-point value reads as absent.
    auto value = DeviceStore::shared().get("glasses", key);
    if (!value || !value->is_number_integer())
        return fallback;
    // The JSON library counts unsigned values as integers too, so they are told apart here before
    // narrowing. A stored 80 comes back as 80, while 9223372036854775808, one above INT64_MAX,
    // gives the fallback and not a negative number.
    if (value->is_number_unsigned()) {
        auto u = value->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(INT64_MAX) ? fallback : static_cast<std::int64_t>(u);
    }
    return value->get<std::int64_t>();
}

bool GlassesStatusView::fullyBooted() const
{
    return glassesFlag("fullyBooted", false);
}
bool GlassesStatusView::connected() const
{
    return glassesFlag("connected", false);
}
std::string GlassesStatusView::appVersion() const
{
    return glassesText("appVersion");
}
std::string GlassesStatusView::buildNumber() const
{
    return glassesText("buildNumber");
}
std::string GlassesStatusView::deviceModel() const
{
    return glassesText("deviceModel");
}
std::string GlassesStatusView::androidVersion() const
{
    return glassesText("androidVersion");
}
std::string GlassesStatusView::otaVersionUrl() const
{
    return glassesText("otaVersionUrl");
}
std::string GlassesStatusView::firmwareVersion() const
{
    return glassesText("firmwareVersion");
}
std::string GlassesStatusView::bluetoothMacAddress() const
{
    return glassesText("bluetoothMacAddress");
}
std::string GlassesStatusView::serialNumber() const
{
    return glassesText("serialNumber");
}
std::string GlassesStatusView::style() const
{
    return glassesText("style");
}
std::string GlassesStatusView::color() const
{
    return glassesText("color");
}
bool GlassesStatusView::micEnabled() const
{
    return glassesFlag("micEnabled", false);
}
bool GlassesStatusView::voiceActivityDetectionEnabled() const
{
    // Falls back to the SDK's default constant, so the two agree until a value is stored.
    return glassesFlag("voiceActivityDetectionEnabled", BluetoothSdkDefaults::voiceActivityDetectionEnabled);
}
std::int64_t GlassesStatusView::batteryLevel() const
{
    return glassesInteger("batteryLevel", -1);
}
bool GlassesStatusView::headUp() const
{
    return glassesFlag("headUp", false);
}
bool GlassesStatusView::charging() const
{
    return glassesFlag("charging", false);
}
bool GlassesStatusView::caseOpen() const
{
    return glassesFlag("caseOpen", true);
}
bool GlassesStatusView::caseRemoved() const
{
    return glassesFlag("caseRemoved", true);
}
bool GlassesStatusView::caseCharging() const
{
    return glassesFlag("caseCharging", false);
}
// The -1 keeps an unknown level apart from 0, an empty case.
std::int64_t GlassesStatusView::caseBatteryLevel() const
{
    return glassesInteger("caseBatteryLevel", -1);
}

} // namespace vorlen
