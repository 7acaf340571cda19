#pragma once

#include "vorlen/sim/peers/PeerBase.hpp"

#include "vorlen/r1/R1BLE.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::peers {

// What a simulated ring is: its names, the MAC it advertises and its GATT table.
struct R1PeerConfig {
    // The name the platform reports for the peripheral; nullopt: none.
    std::optional<std::string> platformName = "EVEN R1_7F3A";
    // The advertised local name; nullopt: the platform name.
    std::optional<std::string> advertisedName{};
    // Company identifier first, as the platform delivers it; the ring's MAC is the last six bytes.
    std::optional<Bytes> manufacturerData = Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    bool secondWriteCharacteristic = true;
    std::uint8_t batteryLevel = 87;
    // The phone's identifier of the ring; nil: a new one on each world.
    BleUuid identifier;
};

// The Even Realities R1 ring from its own side: the ring service (writes without response on 10 and 12, notify
// on 11 and 13) and the battery service (2A19, read and notify). It keeps every write, so a test reads the init
// bytes and the advertising-start command, and it sends gestures, battery levels and states when asked.
class R1Peer : public PeerBase {
public:
    R1Peer(sim::SimWorld& world, R1PeerConfig config = {});

    const R1PeerConfig& config() const { return config_; }
    // Advertises the configured name and manufacturer data.
    void advertise();
    using PeerBase::advertise;

    // Subscriptions to the characteristic fail with the error; nullopt confirms them again.
    void refuseSubscription(const BleUuid& characteristic,
                            std::optional<AttErrorCode> error = AttErrorCode::insufficientAuthentication);

    // Notifications on the first notify characteristic unless said otherwise.
    bool sendPacket(Bytes packet, const BleUuid& characteristic = r1::R1BLE::NOTIFY_CHAR_1());
    bool sendGesture(std::uint8_t type, std::uint8_t parameter) { return sendPacket({0xFF, type, parameter}); }
    bool sendBatteryPacket(std::uint8_t level) { return sendPacket({level, 0x00}); }
    bool sendState(std::uint8_t state) { return sendPacket({state}); }
    // The standard battery level: the value reads answer, notified too when `notify`.
    bool setBatteryLevel(std::uint8_t level, bool notify = false);

    // Writes without response the kit made to the characteristic, in order.
    std::vector<Bytes> writesWithoutResponseTo(const BleUuid& characteristic) const;

private:
    R1PeerConfig config_;
};

} // namespace vorlen::peers
