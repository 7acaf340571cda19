/*
 * Checks how a VersionInfoResult is read from a JSON object or a GlassesStatus and written back as
 * a dictionary. fromValues takes camelCase keys and snake_case aliases, while dictionary() writes
 * camelCase, so its output can be fed to fromValues again without loss. Absent text becomes an
 * empty string and an absent hotspotOtaVersion becomes 0, but unset optional fields are left out
 * of the dictionary.
 */
#include "vorlen/types/VersionInfoResult.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

using nlohmann::json;

TEST(VersionInfoResult, EmptyAndDictionaryForm)
{
    const auto empty = VersionInfoResult::fromValues(json::object());
    EXPECT_EQ(empty.hotspotOtaVersion, 0);
    EXPECT_FALSE(empty.systemTimeMs || empty.wifiForgetResultVersion || empty.savedWifiNetworksVersion ||
                 empty.versionInfoType || empty.sid);
    EXPECT_EQ(empty.dictionary(), (json{{"androidVersion", ""},
                                        {"firmwareVersion", ""},
                                        {"besFirmwareVersion", ""},
                                        {"mtkFirmwareVersion", ""},
                                        {"buildNumber", ""},
                                        {"otaVersionUrl", ""},
                                        {"appVersion", ""},
                                        {"hotspotOtaVersion", 0}}));
}

TEST(VersionInfoResult, CamelCaseAndSnakeCaseKeys)
{
    const json snake = {{"android_version", "14"},
                        {"firmware_version", "fw"},
                        {"bes_fw_version", "bes"},
                        {"mtk_fw_version", "mtk"},
                        {"build_number", "27"},
                        {"system_time_ms", 1700.9},
                        {"ota_version_url", "https://o"},
                        {"app_version", "1.0"},
                        {"package_name", "com.x"},
                        {"hotspot_ota_version", 3},
                        {"wifi_forget_result_version", 2},
                        {"saved_wifi_networks_version", 1},
                        {"version_info_type", ""},
                        {"sid", "s1"}};
    const auto r = VersionInfoResult::fromValues(snake);
    EXPECT_EQ(r.androidVersion, "14");
    EXPECT_EQ(r.besFirmwareVersion, "bes");
    EXPECT_EQ(r.mtkFirmwareVersion, "mtk");
    // The fraction is dropped, not rounded: 1700.9 becomes 1700.
    EXPECT_EQ(r.systemTimeMs, 1700);
    EXPECT_EQ(r.packageName, "com.x");
    EXPECT_EQ(r.wifiForgetResultVersion, 2);
    // An empty version_info_type still counts as present, so it is one of the 14 dictionary
    // entries below.
    EXPECT_EQ(r.versionInfoType, "");
    EXPECT_EQ(r.description(), "VersionInfoResult(buildNumber: 27, appVersion: 1.0)");

    const auto d = r.dictionary();
    EXPECT_EQ(d.size(), 14u);
    EXPECT_EQ(d["versionInfoType"], "");
    EXPECT_EQ(d["otaVersionUrl"], "https://o");
    for (const auto& [key, value] : d.items()) {
        EXPECT_EQ(key.find('_'), std::string::npos) << key;
    }
    EXPECT_EQ(VersionInfoResult::fromValues(d).dictionary(), d);

    // A camelCase key that holds text wins over its alias even when that text is empty.
    EXPECT_EQ(VersionInfoResult::fromValues(json{{"buildNumber", ""}, {"build_number", "9"}}).buildNumber, "");
    // A number is not turned into text, so 27 reads as if the build number were absent.
    EXPECT_EQ(VersionInfoResult::fromValues(json{{"buildNumber", 27}}).buildNumber, "");
    // A null under the camelCase key does not block the alias, so the 3 is found.
    EXPECT_EQ(VersionInfoResult::fromValues(json{{"hotspotOtaVersion", nullptr}, {"hotspot_ota_version", 3}})
                  .hotspotOtaVersion,
              3);
    // Unlike versionInfoType, an empty packageName is not written.
    EXPECT_FALSE(VersionInfoResult::fromValues(json{{"packageName", ""}}).dictionary().contains("packageName"));
}

TEST(VersionInfoResult, FromStatusHasNoSnakeCaseAlias)
{
    const GlassesStatus status(json{{"system_time_ms", 5}, {"buildNumber", "b"}, {"hotspotOtaVersion", 2}});
    const auto r = VersionInfoResult::fromStatus(status);
    // The status route knows the camelCase key alone: system_time_ms leaves the field unset, and
    // systemTimeMs below fills it.
    EXPECT_FALSE(r.systemTimeMs);
    EXPECT_EQ(r.buildNumber, "b");
    EXPECT_EQ(r.hotspotOtaVersion, 2);
    EXPECT_EQ(VersionInfoResult::fromStatus(GlassesStatus(json{{"systemTimeMs", 5}})).systemTimeMs, 5);
}

} // namespace
} // namespace vorlen
