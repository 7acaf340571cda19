#pragma once

#include <string>

namespace vorlen {

// Release information the build writes into the kit.
struct GeneratedReleaseMetadata {
    static const std::string& familyBaseVersion();
    static const std::string& releaseIdentity();
    static const std::string& releaseSetId();
    static const std::string& sourceCommit();
    // Empty in a build made from source without release information.
    static const std::string& otaManifestUrl();
    static const std::string& otaManifestSha256();
};

struct OtaManifestDefaults {
    // Production version file of legacy glasses builds (a setting).
    static std::string legacyProdOtaVersionUrl();
    // The manifest address embedded in the build; throws BluetoothSdkError "ota_manifest_unconfigured".
    static std::string defaultOtaVersionUrl();
};

} // namespace vorlen
