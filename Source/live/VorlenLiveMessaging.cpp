// The driver's side of its message channel: what the channel needs of the link, the settings and the receive
// dispatch, and the channel's public operations, which stay callable on the driver.
#include "vorlen/live/VorlenLive.hpp"

#include "vorlen/platform/ble/Peripheral.hpp"

namespace vorlen::live {

using nlohmann::json;

LiveMessageChannel::Hooks VorlenLive::messageChannelHooks()
{
    return {
        .owner = [this] { return std::weak_ptr<void>(partHandle(channel_)); },
        .mtu = [this] { return link_.currentMtu(); },
        .writeWithResponse =
            [this](const Bytes& data) {
                if (!link_.connectedPeripheral() || !link_.txCharacteristic())
                    return false;
                link_.connectedPeripheral()->writeValue(data, link_.txCharacteristic(), WriteType::withResponse);
                return true;
            },
        .admitWrite = [this] { return network_.admitQueuedWrite(); },
        .wireSessionStarted =
            [this] {
                micTuningGeneration_ = 0;
                resetSettingsLinkState();
            },
        .staleWritesDropped =
            [this](const std::vector<std::string>& commands) { pairing_.staleWritesDropped(commands); },
        .wearTuningSupported =
            [this] {
                // The wear-tuning request comes with the wear features, once per link.
                if (!wearTuningQueriedThisLink_) {
                    wearTuningQueriedThisLink_ = true;
                    requestWearTuning();
                }
            },
        .micTuningSupported = [this] { sendMicTuningSetting(); },
        .glassesReady = [this](const json& message,
                               std::optional<std::int64_t> ackId) { handleGlassesReadyMessage(message, ackId); },
        .dispatch =
            [this](const std::string& type, const json& message) {
                return dispatchReport(type, message) || dispatchPairingMessage(type, message);
            },
        .besReply = [this](const std::string& name, const json& message) { handleBesReply(name, message); },
        .filePacket = [this](const FilePacketInfo& packet) { processFilePacket(packet); },
    };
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
