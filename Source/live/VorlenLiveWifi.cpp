// The Wi-Fi, hotspot and Wi-Fi debugging commands, which are the network part's, and the clock and e-mail
// commands of the camera glasses. The glasses' answers are handled by the receive dispatch.
#include "vorlen/live/VorlenLive.hpp"

#include "vorlen/platform/ble/Peripheral.hpp"
#include "vorlen/utils/Bridge.hpp"

namespace vorlen::live {

// Passes the Wi-Fi, hotspot and debugging requests to network_ with their arguments unchanged, and
// builds the set_system_time and user_email messages here for sendJson. No state is kept in
// between. The methods that return bool hand back the network part's result, while the void ones
// give the caller no sign of failure.
void VorlenLive::requestWifiScan(const std::optional<std::string>& scanId)
{
    network_.requestWifiScan(scanId);
}

void VorlenLive::sendWifiCredentials(const std::string& ssid, const std::string& password)
{
    network_.sendWifiCredentials(ssid, password);
}

void VorlenLive::sendHotspotState(bool enabled)
{
    network_.sendHotspotState(enabled);
}

void VorlenLive::forgetWifiNetwork(const std::string& ssid)
{
    // Makes the same network call as the longer overload, but with neither a request id nor a sid,
    // and drops the result.
    network_.forgetWifiNetwork(ssid, std::nullopt, std::nullopt);
}

bool VorlenLive::forgetWifiNetwork(const std::string& ssid, const std::optional<std::string>& requestId,
                                   const std::optional<std::string>& sid)
{
    return network_.forgetWifiNetwork(ssid, requestId, sid);
}

bool VorlenLive::requestSavedWifiNetworks(const std::string& requestId, const std::string& sid)
{
    return network_.requestSavedWifiNetworks(requestId, sid);
}

void VorlenLive::sendWifiAdbState(bool enabled)
{
    network_.sendWifiAdbState(enabled);
}

void VorlenLive::sendWifiAdbState(bool enabled, const std::string& expectedBluetoothMac)
{
    network_.sendWifiAdbState(enabled, expectedBluetoothMac);
}

void VorlenLive::sendSetSystemTime(std::int64_t millisSince1970)
{
    Bridge::log("LIVE: ⏰ Sending set_system_time: " + std::to_string(millisSince1970));
    // The caller supplies the time; no clock is read here, so any delay before the send is not
    // made up for.
    sendJson({{"type", "set_system_time"}, {"timestamp_ms", millisSince1970}}, true, true);
}

void VorlenLive::sendUserEmailToGlasses(const std::string& email)
{
    Bridge::log("LIVE: Sending user email to glasses for crash reporting");
    // An empty address ends here with a log line and no message. Neither log line contains the
    // address itself.
    if (email.empty()) {
        Bridge::log("LIVE: Cannot send user email - email is empty");
        return;
    }
    sendJson({{"type", "user_email"}, {"email", email}}, true, true);
}

} // namespace vorlen::live
