#pragma once

#include <string>

namespace vorlen {

// Addresses and keys of the outside services the kit talks to. They come from the build (empty in a build
// made for tests, so nothing leaves the machine by accident); a test or a host may replace them at run time.
struct CloudSettings {
    std::string updateCheckUrl;            // full address of the SDK update check endpoint
    std::string legacyOtaVersionUrl;       // production version file for legacy glasses builds
    std::string mtkDowngradeRecordBaseUrl; // root of the firmware host, ending in "/"
    std::string otaManifestUrl;            // this release's firmware manifest
    std::string postHogHost;               // analytics ingestion base address (scheme and host)
    std::string postHogApiKey;             // analytics project key
    std::string androidGroupId;            // group of the Android package, for the install hint

    // The values the kit was built with.
    static CloudSettings builtIn();
    // The values in force (built-in unless overridden). Thread-safe.
    static CloudSettings current();
    static void override(CloudSettings settings);
    static void reset();
};

} // namespace vorlen
