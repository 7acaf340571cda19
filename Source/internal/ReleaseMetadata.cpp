/*
 * Turns release values fixed at compile time into strings, and reads the default manifest
 * addresses from CloudSettings at run time. Each VORLEN_ macro can be set by the build, and the
 * text given here applies only when it is not.
 */
#include "vorlen/internal/ReleaseMetadata.hpp"

#include "vorlen/internal/CloudSettings.hpp"
#include "vorlen/internal/TextRules.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"

#ifndef VORLEN_RELEASE_FAMILY_BASE
// A build that sets this must pass a quoted string literal. The value is also the default target
// of ReleaseChangelogCatalog::select, so the changelog table needs an entry for it.
#define VORLEN_RELEASE_FAMILY_BASE "3.5.0"
#endif
#ifndef VORLEN_RELEASE_IDENTITY
#define VORLEN_RELEASE_IDENTITY "3.5.0-dev.1503"
#endif
#ifndef VORLEN_SOURCE_COMMIT
#define VORLEN_SOURCE_COMMIT "0000000000000000000000000000000000000000"
#endif
#ifndef VORLEN_OTA_MANIFEST_URL
#define VORLEN_OTA_MANIFEST_URL ""
#endif
#ifndef VORLEN_OTA_MANIFEST_SHA256
#define VORLEN_OTA_MANIFEST_SHA256 "0000000000000000000000000000000000000000000000000000000000000000"
#endif

namespace vorlen {

// The string is created on the first call and lives on, so callers may keep the reference.
const std::string& GeneratedReleaseMetadata::familyBaseVersion()
{
    static const std::string value = VORLEN_RELEASE_FAMILY_BASE;
    return value;
}

const std::string& GeneratedReleaseMetadata::releaseIdentity()
{
    static const std::string value = VORLEN_RELEASE_IDENTITY;
    return value;
}

const std::string& GeneratedReleaseMetadata::releaseSetId()
{
    // Derived from the identity, so the two cannot drift apart.
    static const std::string value = "vorlen-" + releaseIdentity();
    return value;
}

const std::string& GeneratedReleaseMetadata::sourceCommit()
{
    static const std::string value = VORLEN_SOURCE_COMMIT;
    return value;
}

const std::string& GeneratedReleaseMetadata::otaManifestUrl()
{
    static const std::string value = VORLEN_OTA_MANIFEST_URL;
    return value;
}

const std::string& GeneratedReleaseMetadata::otaManifestSha256()
{
    static const std::string value = VORLEN_OTA_MANIFEST_SHA256;
    return value;
}

std::string OtaManifestDefaults::legacyProdOtaVersionUrl()
{
    return CloudSettings::current().legacyOtaVersionUrl;
}

std::string OtaManifestDefaults::defaultOtaVersionUrl()
{
    // The settings start from the embedded address, so a test can stand in for the build.
    auto url = trimmedWhitespace(CloudSettings::current().otaManifestUrl);
    // Trimming comes first, so an address of only white space counts as unconfigured and throws.
    if (!url.empty())
        return url;
    throw BluetoothSdkError("ota_manifest_unconfigured",
                            "This source-built Bluetooth SDK has no embedded OTA manifest. Configure one with the "
                            "debug API.",
                            std::nullopt);
}

} // namespace vorlen
