/*
 * Turns the host's property list and install flags into a flat JSON object of app properties.
 * HostBundle::main takes the running host's values, resolve cleans them, and properties() writes
 * the result, leaving out the optionals that are empty. A version, build or environment that is
 * missing, blank or not a string therefore ends as an absent key, not as an empty string or an
 * error.
 */
#include "vorlen/internal/BluetoothSdkAnalyticsHost.hpp"

#include "vorlen/internal/TextRules.hpp"
#include "vorlen/platform/HostInfo.hpp"
#include <nlohmann/json.hpp>

namespace vorlen {

namespace {

std::optional<std::string> stringValue(const nlohmann::json& info, std::string_view key)
{
    auto it = info.find(std::string(key));
    // The type check comes before get, which would throw on a number such as 42; such a value
    // counts as absent.
    if (it == info.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::string> nonBlank(const std::optional<std::string>& value)
{
    if (!value)
        return std::nullopt;
    auto trimmed = trimmedWhitespace(*value);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

} // namespace

std::string HostBundle::bundleIdentifier() const
{
    return stringValue(info, HostInfo::bundleIdentifierKey).value_or("");
}

HostBundle HostBundle::main()
{
    // A desktop host has no provisioning profile or store receipt and is never a simulator build.
    HostBundle bundle;
    auto info = HostInfo::dictionary();
    // Otherwise bundle.info keeps its default, an empty object, and later lookups simply find
    // nothing.
    if (info.is_object())
        bundle.info = std::move(info);
    return bundle;
}

nlohmann::json BluetoothSdkAnalyticsHostProperties::properties() const
{
    nlohmann::json p = nlohmann::json::object();
    p["app_build_type"] = buildType;
    p["app_install_source"] = installSource;
    if (appVersion)
        p["app_version"] = *appVersion;
    if (appBuild)
        p["app_build"] = *appBuild;
    if (environment)
        p["app_environment"] = *environment;
    return p;
}

BluetoothSdkAnalyticsHostProperties BluetoothSdkAnalyticsHost::resolve(const HostBundle& bundle)
{
    // The conditional yields a temporary, and binding it to a const reference keeps it alive until
    // the function returns.
    const auto& info = bundle.info.is_object() ? bundle.info : nlohmann::json::object();
    BluetoothSdkAnalyticsHostProperties props;
    props.appVersion = nonBlank(stringValue(info, HostInfo::shortVersionKey));
    props.appBuild = nonBlank(stringValue(info, HostInfo::buildNumberKey));
    props.buildType = HostInfo::buildType();
    props.installSource =
        installSource(bundle.isSimulator, bundle.hasEmbeddedProvisioningProfile, bundle.receiptFileName);
    props.environment = normalizedEnvironment(stringValue(info, infoEnvironmentKey));
    return props;
}

std::string BluetoothSdkAnalyticsHost::installSource(bool isSimulator, bool hasEmbeddedProvisioningProfile,
                                                     const std::optional<std::string>& receiptFileName)
{
    // The order decides when several signs are present: a build with both an embedded profile and
    // a "receipt" file reports "adhoc_or_dev".
    if (isSimulator)
        return "simulator";
    if (hasEmbeddedProvisioningProfile)
        return "adhoc_or_dev";
    // An empty optional equals no string, so a host without a receipt falls through to "unknown".
    if (receiptFileName == "sandboxReceipt")
        return "testflight";
    if (receiptFileName == "receipt")
        return "app_store";
    return "unknown";
}

std::optional<std::string> BluetoothSdkAnalyticsHost::normalizedEnvironment(const std::optional<std::string>& name)
{
    if (!name)
        return std::nullopt;
    // Trimming and lowercasing come first, so " Production " is accepted as "production", while
    // "pre prod" fails below on its inner space.
    auto value = unicode::lowercased(trimmedWhitespace(*name));
    if (value.empty() || scalarCount(value) > 32)
        return std::nullopt;
    for (char c : value) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!allowed)
            return std::nullopt;
    }
    // front() relies on the empty check above. "-beta" is refused but "beta-" passes.
    if (value.front() == '_' || value.front() == '-')
        return std::nullopt;
    return value;
}

} // namespace vorlen
