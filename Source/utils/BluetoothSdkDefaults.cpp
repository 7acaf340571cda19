/*
 * Finds the kit's version by trying the stamped text first and a host property second, passing
 * both through the same normalisation.
 */
#include "vorlen/utils/BluetoothSdkDefaults.hpp"

#include "vorlen/platform/HostInfo.hpp"
#include "vorlen/types/UnicodeText.hpp"
#include <nlohmann/json.hpp>

namespace vorlen {

const std::string& BluetoothSdkDefaults::placeholder()
{
    // Joined from two pieces so that the stamping step, which rewrites the literal, cannot rewrite this one.
    static const std::string text = std::string("__VORLEN") + "_BLUETOOTH_SDK_VERSION__";
    return text;
}

std::optional<std::string> BluetoothSdkDefaults::normalizedSdkVersion(std::optional<std::string_view> value)
{
    if (!value)
        return std::nullopt;
    // Trimming comes before both tests, so text of blanks, or the placeholder with spaces around
    // it, also counts as no version.
    auto trimmed = unicode::trimmed(*value);
    if (trimmed.empty() || trimmed == placeholder())
        return std::nullopt;
    return trimmed;
}

std::optional<std::string> BluetoothSdkDefaults::resolveSdkVersion(std::string_view stamped,
                                                                   const std::optional<nlohmann::json>& propertyValue)
{
    if (auto version = normalizedSdkVersion(stamped))
        return version;
    // A property of another JSON type, such as a number, is ignored rather than converted, because
    // get_ref would throw on it.
    if (!propertyValue || !propertyValue->is_string())
        return std::nullopt;
    return normalizedSdkVersion(propertyValue->get_ref<const std::string&>());
}

std::optional<std::string> BluetoothSdkDefaults::sdkVersion()
{
    return resolveSdkVersion(HostInfo::stampedSdkVersion(), HostInfo::value(infoSdkVersionKey));
}

} // namespace vorlen
