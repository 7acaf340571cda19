// The driver's side of its message channel: what the channel hands on to the settings and the receive dispatch, and
// the channel's public operations, which stay callable on the driver.
#include "vorlen/live/VorlenLive.hpp"

#include "vorlen/platform/ble/Peripheral.hpp"

namespace vorlen::live {

using nlohmann::json;

void VorlenLive::wireSessionStarted()
{
    micTuningGeneration_ = 0;
    resetSettingsLinkState();
}

void VorlenLive::wearTuningSupported()
{
    // The wear-tuning request comes with the wear features, once per link.
    if (!wearTuningQueriedThisLink_) {
        wearTuningQueriedThisLink_ = true;
        requestWearTuning();
    }
}

bool VorlenLive::dispatchMessage(const std::string& type, const json& message)
{
    return dispatchReport(type, message) || dispatchPairingMessage(type, message);
}

void VorlenLive::sendJson(const Dictionary& message, bool wakeUp, bool requireAck)
{
    channel_.sendJson(message, wakeUp, requireAck, true);
}

bool VorlenLive::sendJson(const Dictionary& message, bool wakeUp, bool requireAck, bool bridgeLogging)
{
    return channel_.sendJson(message, wakeUp, requireAck, bridgeLogging);
}

bool VorlenLive::sendJsonBinary(const std::string& jsonString, std::int64_t messageId, const std::string& trackingId,
                                bool wakeUp, bool requireAck, bool bridgeLogging)
{
    return channel_.sendJsonBinary(jsonString, messageId, trackingId, wakeUp, requireAck, bridgeLogging);
}

bool VorlenLive::sendRawQ417Command(const json& command, bool wakeUp)
{
    return channel_.sendRawQ417Command(command, wakeUp);
}

void VorlenLive::processReceivedData(std::span<const std::uint8_t> data)
{
    channel_.processReceivedData(data);
}

std::int64_t VorlenLive::pendingBleCommandCount() const
{
    return channel_.pendingBleCommandCount();
}

} // namespace vorlen::live
