/*
 * Supplies the service addresses and keys, taking them from build macros unless a replacement has
 * been set at run time. The replacement is one optional value for the whole process, and each
 * access to it holds the same mutex.
 */
#include "vorlen/internal/CloudSettings.hpp"

#include <mutex>
#include <optional>

#ifndef VORLEN_UPDATE_CHECK_URL
#define VORLEN_UPDATE_CHECK_URL ""
#endif
#ifndef VORLEN_LEGACY_OTA_VERSION_URL
#define VORLEN_LEGACY_OTA_VERSION_URL ""
#endif
#ifndef VORLEN_MTK_DOWNGRADE_BASE_URL
#define VORLEN_MTK_DOWNGRADE_BASE_URL ""
#endif
#ifndef VORLEN_OTA_MANIFEST_URL
#define VORLEN_OTA_MANIFEST_URL ""
#endif
#ifndef VORLEN_POSTHOG_HOST
#define VORLEN_POSTHOG_HOST ""
#endif
#ifndef VORLEN_POSTHOG_API_KEY
#define VORLEN_POSTHOG_API_KEY ""
#endif
#ifndef VORLEN_ANDROID_GROUP_ID
#define VORLEN_ANDROID_GROUP_ID "com.vorlen"
#endif

namespace vorlen {

namespace {

// Function-local statics are built on first use, so settings can be read even while other globals
// are still being initialized.
std::mutex& settingsMutex()
{
    static std::mutex m;
    return m;
}

std::optional<CloudSettings>& overridden()
{
    static std::optional<CloudSettings> value;
    return value;
}

} // namespace

CloudSettings CloudSettings::builtIn()
{
    // Values are matched by position, so their order must follow the fields of CloudSettings.
    return CloudSettings{VORLEN_UPDATE_CHECK_URL, VORLEN_LEGACY_OTA_VERSION_URL, VORLEN_MTK_DOWNGRADE_BASE_URL,
                         VORLEN_OTA_MANIFEST_URL, VORLEN_POSTHOG_HOST,           VORLEN_POSTHOG_API_KEY,
                         VORLEN_ANDROID_GROUP_ID};
}

CloudSettings CloudSettings::current()
{
    std::lock_guard lock(settingsMutex());
    // Returns a copy, which a later override or reset doesn't change.
    return overridden() ? *overridden() : builtIn();
}

void CloudSettings::override(CloudSettings settings)
{
    std::lock_guard lock(settingsMutex());
    overridden() = std::move(settings);
}

void CloudSettings::reset()
{
    std::lock_guard lock(settingsMutex());
    overridden().reset();
}

} // namespace vorlen
