/*
 * Looks for the required background mode in a host's property list and supplies the warning text
 * for a host that lacks it. The check treats anything malformed as not declared instead of
 * throwing, so a missing list, a non-object or a wrongly typed entry all give false.
 */
#include "vorlen/sdk/BluetoothBackgroundMode.hpp"

#include "vorlen/platform/HostInfo.hpp"
#include <nlohmann/json.hpp>

// The host of the kit's documentation is a build-time setting.
#ifndef VORLEN_DOCS_HOST
#define VORLEN_DOCS_HOST "docs.vorlen.io"
#endif

namespace vorlen {

namespace {

bool declaresBluetoothCentral(const std::optional<nlohmann::json>& propertyList)
{
    if (!propertyList || !propertyList->is_object())
        return false;
    auto it = propertyList->find(std::string(HostInfo::backgroundModesKey));
    if (it == propertyList->end() || !it->is_array())
        return false;
    bool found = false;
    // The loop goes on after a match, because a later entry that is no string voids the whole
    // list: ["bluetooth-central", 5] gives false.
    for (const auto& mode : *it) {
        if (!mode.is_string())
            return false; // not a list of strings at all
        if (mode.get_ref<const std::string&>() == BluetoothBackgroundMode::requiredMode)
            found = true;
    }
    return found;
}

} // namespace

bool BluetoothBackgroundMode::isDeclared(const std::optional<nlohmann::json>& propertyList)
{
    return declaresBluetoothCentral(propertyList);
}

const std::string& BluetoothBackgroundMode::missingWarning()
{
    // Built once on first use and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const std::string text =
        std::string("VorlenBluetoothSDK: WARNING Info.plist is missing UIBackgroundModes `") +
        std::string(requiredMode) +
        "`. "
        "While the phone is locked or the app is in the background, iOS will not reconnect to "
        "the glasses after a link drop (for example during a software update) until the app "
        "is opened. See https://" VORLEN_DOCS_HOST "/bluetooth-sdk/ios#background-operation";
    return text;
}

} // namespace vorlen
