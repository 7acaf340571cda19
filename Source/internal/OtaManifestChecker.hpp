#pragma once

#include "vorlen/internal/OtaManifest.hpp"
#include "vorlen/platform/Runtime.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

// Stateless checks of a firmware manifest against the versions the camera glasses report.
struct OtaManifestChecker {
    static constexpr std::string_view asgClientPackage = "com.vorlen.asg_client";
    static constexpr std::int64_t firstNonLegacyBuild = 39;
    static constexpr std::int64_t maxFullImageSize = 1073741824;

    using RecordFetcher = std::function<awaitable<std::optional<nlohmann::json>>(std::string)>;

    // Root address of the firmware host (a setting), ending in "/".
    static std::string mtkDowngradeRecordBaseUrl();

    // The longest address taken. The camera glasses are handed it in the update's start command, which must reach
    // them within the reply time-out over a link that carries about a kilobyte a second.
    static constexpr std::size_t maxHttpUrlLength = 2048;

    // Throws BluetoothSdkError "invalid_ota_url".
    static std::string normalizeHttpUrl(std::string_view address);

    // Downloads and decodes a manifest. Throws BluetoothSdkError ("invalid_ota_url",
    // "ota_manifest_request_failed"), the HTTP client's error, or OtaManifestDecodingError.
    static awaitable<OtaManifest> fetch(std::string address);

    // Throws BluetoothSdkError "invalid_glasses_version" or "invalid_ota_manifest".
    static bool hasUpdate(std::string_view currentBuildNumber, std::string_view currentMtkVersion,
                          std::string_view currentBesVersion, const OtaManifest& manifest);
    static bool hasMtkPatches(const OtaManifest& manifest);
    static bool hasBesFirmware(const OtaManifest& manifest);
    static bool isNewerMtk(std::string_view candidate, std::string_view reference);
    static std::optional<std::string> mtkDowngradeTarget(const OtaManifest& manifest, std::string_view currentVersion);
    // The address of the downgrade record for a pair of versions, both already normalised.
    static std::string downgradeRecordUrl(std::string_view current, std::string_view target);
    // Never fails; without a fetcher the record is downloaded with fetchDowngradeRecord.
    static awaitable<bool> hasMtkDowngrade(OtaManifest manifest, std::string currentVersion,
                                           RecordFetcher fetchRecord = {});
    static bool isValidDowngradeRecord(const nlohmann::json& record, std::string_view currentVersion,
                                       std::string_view target);
    // Every failure gives nothing.
    static awaitable<std::optional<nlohmann::json>> fetchDowngradeRecord(std::string address);

    static std::string normalizeMtk(std::string_view version);
    static OtaManifestApp latestAppInfo(const OtaManifest& manifest);
    static bool hasApkUpdate(std::string_view currentBuildNumber, const OtaManifest& manifest);
    static bool hasMtkUpdate(const std::optional<std::vector<MtkPatch>>& patches, const std::optional<MtkFullOta>& full,
                             std::string_view currentVersion);
    static bool hasBesUpdate(const std::optional<BesFirmware>& besFirmware, std::string_view currentVersion);
};

} // namespace vorlen
