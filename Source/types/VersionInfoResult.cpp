/*
 * Builds version information from a received message or from the stored glasses status, and writes
 * it back as a dictionary. Messages are read under two spellings of most keys, while dictionary()
 * writes the camel-case one. Missing texts become empty strings, whereas most missing numbers stay
 * absent.
 */
#include "vorlen/types/VersionInfoResult.hpp"
#include <nlohmann/json.hpp>

namespace vorlen {

namespace {

// Tries the alias only when the main key gives no integer. The test is for presence, not for a
// non-zero number, so a 0 under the main key is returned and the alias is not consulted.
std::optional<std::int64_t> firstInt(const MessageDictionary& values, std::string_view key, std::string_view alias)
{
    if (auto value = intValue(dictionaryEntry(values, key))) {
        return value;
    }
    // An empty alias means there is no second key to try.
    return alias.empty() ? std::nullopt : intValue(dictionaryEntry(values, alias));
}

// Turns an absent text into an empty one, so the result no longer shows whether the key was there.
std::string text(const MessageDictionary& values, std::string_view key, std::string_view alias)
{
    return stringValue(values, key, alias).value_or("");
}

} // namespace

VersionInfoResult VersionInfoResult::fromValues(const MessageDictionary& values)
{
    VersionInfoResult out;
    out.androidVersion = text(values, "androidVersion", "android_version");
    out.firmwareVersion = text(values, "firmwareVersion", "firmware_version");
    out.besFirmwareVersion = text(values, "besFirmwareVersion", "bes_fw_version");
    out.mtkFirmwareVersion = text(values, "mtkFirmwareVersion", "mtk_fw_version");
    out.buildNumber = text(values, "buildNumber", "build_number");
    out.systemTimeMs = firstInt(values, "systemTimeMs", "system_time_ms");
    out.otaVersionUrl = text(values, "otaVersionUrl", "ota_version_url");
    out.appVersion = text(values, "appVersion", "app_version");
    out.packageName = text(values, "packageName", "package_name");
    // Unlike the other numbers, this one falls back to 0, so an absent version and a sent 0 look
    // the same.
    out.hotspotOtaVersion = firstInt(values, "hotspotOtaVersion", "hotspot_ota_version").value_or(0);
    out.wifiForgetResultVersion = firstInt(values, "wifiForgetResultVersion", "wifi_forget_result_version");
    out.savedWifiNetworksVersion = firstInt(values, "savedWifiNetworksVersion", "saved_wifi_networks_version");
    // Stays optional, as does sid, so dictionary() can leave out what was not sent.
    out.versionInfoType = stringValue(values, "versionInfoType", "version_info_type");
    out.sid = stringValue(values, "sid");
    return out;
}

// Fills in what the status offers. The two Wi-Fi versions, versionInfoType and sid are not set
// here and keep their defaults.
VersionInfoResult VersionInfoResult::fromStatus(const GlassesStatus& status)
{
    VersionInfoResult out;
    out.androidVersion = status.androidVersion();
    out.firmwareVersion = status.firmwareVersion();
    out.besFirmwareVersion = status.besFirmwareVersion();
    out.mtkFirmwareVersion = status.mtkFirmwareVersion();
    out.buildNumber = status.buildNumber();
    // Read from the status's dictionary rather than through an accessor, so that a missing time
    // stays absent.
    out.systemTimeMs = intValue(dictionaryEntry(status.values(), "systemTimeMs"));
    out.otaVersionUrl = status.otaVersionUrl();
    out.appVersion = status.appVersion();
    out.packageName = status.packageName();
    out.hotspotOtaVersion = status.hotspotOtaVersion();
    return out;
}

// The fields in the initial list are always written, even as an empty text or 0. Those added
// afterwards appear only when they hold something, so a reader must expect their keys to be
// missing.
MessageDictionary VersionInfoResult::dictionary() const
{
    MessageDictionary out = {
        {"androidVersion", androidVersion},
        {"firmwareVersion", firmwareVersion},
        {"besFirmwareVersion", besFirmwareVersion},
        {"mtkFirmwareVersion", mtkFirmwareVersion},
        {"buildNumber", buildNumber},
        {"otaVersionUrl", otaVersionUrl},
        {"appVersion", appVersion},
        {"hotspotOtaVersion", hotspotOtaVersion},
    };
    putIfNotNil(out, "systemTimeMs", systemTimeMs);
    // The one text field left out when empty; an empty appVersion, for instance, is still written.
    if (!packageName.empty()) {
        out["packageName"] = packageName;
    }
    putIfNotNil(out, "wifiForgetResultVersion", wifiForgetResultVersion);
    putIfNotNil(out, "savedWifiNetworksVersion", savedWifiNetworksVersion);
    putIfNotNil(out, "versionInfoType", versionInfoType);
    putIfNotNil(out, "sid", sid);
    return out;
}

std::string VersionInfoResult::description() const
{
    return "VersionInfoResult(buildNumber: " + buildNumber + ", appVersion: " + appVersion + ")";
}

} // namespace vorlen
