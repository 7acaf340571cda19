// The commands of a firmware update the glasses fetch themselves; the glasses answer with their progress reports.
#include "vorlen/live/firmware/LiveFirmwareProgress.hpp"

#include "vorlen/internal/OtaManifestChecker.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"
#include "vorlen/types/UnicodeText.hpp"
#include "vorlen/utils/Bridge.hpp"

namespace vorlen::live {

using nlohmann::json;

void LiveFirmwareProgress::sendOtaStart(const std::optional<std::string>& otaVersionUrl)
{
    json message = {{"type", "ota_start"}, {"timestamp", Clock::wallMillis()}};
    if (otaVersionUrl)
        if (auto url = unicode::trimmed(*otaVersionUrl); !url.empty()) {
            // The glasses fetch whatever they are given: an address the kit would not store is not passed on.
            try {
                message["ota_version_url"] = OtaManifestChecker::normalizeHttpUrl(url);
            } catch (const BluetoothSdkError& error) {
                Bridge::log("LIVE: ❌ ota_start not sent: " + error.message());
                return;
            }
        }
    Bridge::log("LIVE: 📱 Sending ota_start command to glasses");
    channel_.sendJson(message, true, true);
}

void LiveFirmwareProgress::sendOtaQueryStatus()
{
    Bridge::log("LIVE: 📱 Sending ota_query_status command to glasses");
    channel_.sendJson({{"type", "ota_query_status"}, {"timestamp", Clock::wallMillis()}}, true, true);
}

} // namespace vorlen::live
