/*
 * Plays the glasses as a BLE peripheral with one service of three channels, each with a side the
 * phone writes and a side that notifies. The name and, when there is a pairing block, the
 * manufacturer data are advertised, first from the constructor and later through advertisePairing.
 * messages decodes the logged TX writes afresh on each call and keeps no result, while sendLc3
 * sends audio packets the other way.
 */
#include "vorlen/sim/peers/live/LiveGlassesPeer.hpp"

#include "vorlen/live/VorlenLive.hpp"
#include "vorlen/live/wire/Q417ProtocolUtils.hpp"
#include <nlohmann/json.hpp>

namespace vorlen::peers {

using live::VorlenLive;

namespace {

sim::SimPeripheralConfig configFor(const std::string& name, const std::optional<LiveGlassesPeer::PairingBlock>& block,
                                   const BleUuid& identifier)
{
    using P = CharacteristicProperties;
    sim::SimPeripheralConfig c;
    c.identifier = identifier;
    c.name = name;
    c.advertisement.localName = name;
    if (block)
        c.advertisement.manufacturerData = LiveGlassesPeer::manufacturerData(*block);
    c.services = {sim::SimService{VorlenLive::SERVICE_UUID(),
                                  {
                                      {VorlenLive::TX_CHAR_UUID(), P::write | P::writeWithoutResponse, {}},
                                      {VorlenLive::RX_CHAR_UUID(), P::notify, {}},
                                      {VorlenLive::FILE_READ_UUID(), P::notify, {}},
                                      {VorlenLive::FILE_WRITE_UUID(), P::write | P::writeWithoutResponse, {}},
                                      {VorlenLive::LC3_READ_UUID(), P::notify, {}},
                                      {VorlenLive::LC3_WRITE_UUID(), P::write | P::writeWithoutResponse, {}},
                                  }}};
    return c;
}

} // namespace

// Gives 14 bytes, or 15 with a generation. The pairing flag is at index 7, the protocol version at
// 8, the flag bits at 9, the code at 10 and 11, and the generation last at 14.
Bytes LiveGlassesPeer::manufacturerData(const PairingBlock& block)
{
    Bytes data{0x22, 0xB8, 0x01, 0x02, 0x03, 0x04, 0x05};
    data.push_back(block.pairingMode ? 1 : 0);
    data.push_back(block.protocolVersion);
    // Secure and ownerChanged together give 0x05.
    data.push_back(static_cast<std::uint8_t>((block.secure ? 0x01 : 0) | (block.ownerChanged ? 0x04 : 0)));
    // Low byte first: a code of 0x1234 is written as 0x34, 0x12.
    data.push_back(static_cast<std::uint8_t>(block.code & 0xFF));
    data.push_back(static_cast<std::uint8_t>(block.code >> 8));
    data.push_back(0x4D);
    data.push_back(0x50);
    if (block.generation)
        data.push_back(*block.generation);
    return data;
}

// The base class is initialised first, so configFor still sees the full name before name_ takes it
// over.
LiveGlassesPeer::LiveGlassesPeer(sim::SimWorld& world, std::string name, std::optional<PairingBlock> block,
                                 BleUuid identifier)
    : PeerBase(world, configFor(name, block, identifier)), name_(std::move(name))
{
    advertisePairing(block);
}

void LiveGlassesPeer::advertisePairing(std::optional<PairingBlock> block)
{
    // Starts empty, so a call without a block advertises the name with no pairing data.
    AdvertisementData data;
    data.localName = name_;
    if (block)
        data.manufacturerData = manufacturerData(*block);
    advertise(std::move(data));
}

// Reads single text frames only: unlike LiveChannelPeer, it joins neither chunks nor binary
// fragments.
std::vector<LiveGlassesPeer::Message> LiveGlassesPeer::messages() const
{
    std::vector<Message> out;
    for (const auto& frame : writesTo(VorlenLive::TX_CHAR_UUID())) {
        if (frame.size() < 7 || frame[2] != live::Q417ProtocolUtils::CMD_TYPE_STRING)
            continue;
        // Five bytes before the payload and two after it make up the 7 tested above. A frame of
        // just 7 bytes has an empty payload, fails to parse and is skipped.
        const auto object = nlohmann::json::parse(frame.begin() + 5, frame.end() - 2, nullptr, false);
        if (!object.is_object() || !object.contains("C") || !object["C"].is_string())
            continue;
        const auto c = object["C"].get<std::string>();
        const auto inner = nlohmann::json::parse(c, nullptr, false);
        // An inner object without a "type" is listed like a bare command, under the raw text of
        // "C" and with the outer object.
        if (inner.is_object() && inner.contains("type"))
            out.push_back({inner["type"].get<std::string>(), inner});
        else
            out.push_back({c, object});
    }
    return out;
}

std::vector<std::string> LiveGlassesPeer::messageNames() const
{
    std::vector<std::string> names;
    for (const auto& m : messages())
        names.push_back(m.name);
    return names;
}

// Puts two bytes, 0xF1 and the sequence number, ahead of the audio. The caller counts the
// sequence; nothing here advances it.
bool LiveGlassesPeer::sendLc3(std::uint8_t sequence, const Bytes& frames)
{
    Bytes packet{0xF1, sequence};
    packet.insert(packet.end(), frames.begin(), frames.end());
    return send({VorlenLive::LC3_READ_UUID(), std::move(packet)});
}

} // namespace vorlen::peers
