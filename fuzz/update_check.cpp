// Answers of the SDK update check: any body parses to a result or to nothing, a result survives being written
// and read again, and the console notice appears exactly for the two statuses that call for it.
#include "support/FuzzSupport.hpp"
#include "vorlen/internal/BluetoothSdkUpdateCheck.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

using namespace vorlen;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto body = fuzz::text(data, size);
    const auto result = BluetoothSdkUpdateCheckResult::parse(body);
    if (!result)
        return 0;

    nlohmann::json written{{"status", result->status}, {"channel", result->channel}};
    if (result->latestVersion)
        written["latestVersion"] = *result->latestVersion;
    if (result->minimumSupportedVersion)
        written["minimumSupportedVersion"] = *result->minimumSupportedVersion;
    fuzz::check(BluetoothSdkUpdateCheckResult::parse(written.dump()) == result, "a result reads back as written");

    const bool unsupported = result->status == BluetoothSdkUpdateNotice::statusUnsupported;
    const bool available = result->status == BluetoothSdkUpdateNotice::statusUpdateAvailable && result->latestVersion;
    for (const char* surface : {"ios", "react_native", "android"}) {
        const auto banner = BluetoothSdkUpdateNotice::banner("3.4.0", *result, surface);
        fuzz::check(banner.has_value() == (unsupported || available), "a notice only for an old or unsupported SDK");
        if (banner)
            fuzz::check(banner->rfind(BluetoothSdkUpdateNotice::rule(), 0) == 0, "a notice starts with its rule");
    }
    return 0;
}
