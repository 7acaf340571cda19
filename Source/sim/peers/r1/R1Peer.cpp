/*
 * Turns a configuration into a simulated BLE ring and lets a test drive it. tableOf builds the
 * GATT table that PeerBase is constructed with, and the constructor then advertises at once. From
 * there packets and battery levels leave through the base's send, while what the phone wrote is
 * read back by filtering the base's record of writes.
 */
#include "vorlen/sim/peers/r1/R1Peer.hpp"

#include "vorlen/platform/ble/sim/SimWorld.hpp"

namespace vorlen::peers {

namespace {
using P = CharacteristicProperties;

sim::SimPeripheralConfig tableOf(const R1PeerConfig& config)
{
    using namespace r1;
    sim::SimPeripheralConfig table;
    table.name = config.platformName;
    table.identifier = config.identifier;
    std::vector<sim::SimCharacteristic> ring{{R1BLE::WRITE_CHAR_1(), P::writeWithoutResponse, {}},
                                             {R1BLE::NOTIFY_CHAR_1(), P::notify, {}}};
    // Added between the two notify characteristics, so leaving it out changes nothing about the
    // order of the others.
    if (config.secondWriteCharacteristic)
        ring.push_back({R1BLE::WRITE_CHAR_2(), P::writeWithoutResponse, {}});
    ring.push_back({R1BLE::NOTIFY_CHAR_2(), P::notify, {}});
    table.services = {
        {R1BLE::SERVICE_UUID(), ring},
        {R1BLE::BATTERY_SERVICE(), {{R1BLE::BATTERY_LEVEL_CHAR(), P::read | P::notify, Bytes{config.batteryLevel}}}},
    };
    return table;
}
} // namespace

// The base is built before config_, so tableOf must read the parameter; advertise() reads config_
// and has to wait for the body.
R1Peer::R1Peer(sim::SimWorld& world, R1PeerConfig config) : PeerBase(world, tableOf(config)), config_(config)
{
    advertise();
}

void R1Peer::advertise()
{
    AdvertisementData data;
    data.localName = config_.advertisedName ? config_.advertisedName : config_.platformName;
    data.manufacturerData = config_.manufacturerData;
    PeerBase::advertise(std::move(data));
}

void R1Peer::refuseSubscription(const BleUuid& characteristic, std::optional<AttErrorCode> error)
{
    peripheral().refuseSubscription(characteristic, error);
}

bool R1Peer::sendPacket(Bytes packet, const BleUuid& characteristic)
{
    return send(PeerReply{characteristic, std::move(packet)});
}

bool R1Peer::setBatteryLevel(std::uint8_t level, bool notify)
{
    peripheral().setValue(r1::R1BLE::BATTERY_LEVEL_CHAR(), Bytes{level});
    // Without `notify` the result is true and nothing is sent. The value is stored first, so a
    // read prompted by the notification finds the new level.
    return !notify || send(PeerReply{r1::R1BLE::BATTERY_LEVEL_CHAR(), Bytes{level}});
}

std::vector<Bytes> R1Peer::writesWithoutResponseTo(const BleUuid& characteristic) const
{
    std::vector<Bytes> out;
    for (const auto& write : writes())
        if (write.characteristic == characteristic && write.type == WriteType::withoutResponse)
            out.push_back(write.value);
    return out;
}

} // namespace vorlen::peers
