#pragma once

#include "vorlen/sim/peers/PeerBase.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::peers {

// The camera glasses' pairing block of the manufacturer data.
struct LivePairingBlock {
    bool pairingMode = false;
    std::uint8_t protocolVersion = 4;
    bool secure = true;
    bool ownerChanged = false;
    std::uint16_t code = 0x1234;
    std::optional<std::uint8_t> generation{};
};

// The maker's camera glasses as the kit meets them: an advertisement with the pairing block, their GATT table,
// the messages the phone writes (decoded from Q417 frames) and LC3 microphone packets on demand.
class LiveGlassesPeer : public PeerBase {
public:
    using PairingBlock = LivePairingBlock;

    // One message the phone wrote: a JSON message by its "type", or a BES command by its "C".
    struct Message {
        std::string name;
        nlohmann::json body;
    };

    static Bytes manufacturerData(const PairingBlock& block);

    // identifier: the phone's identifier of the glasses; nil, a new one in each world.
    LiveGlassesPeer(sim::SimWorld& world, std::string name = "Vorlen_Live_A1B2",
                    std::optional<LivePairingBlock> block = LivePairingBlock{}, BleUuid identifier = {});

    const std::string& name() const { return name_; }
    // Advertises the block (or none, as legacy firmware and the alternate half of an advertisement do).
    void advertisePairing(std::optional<PairingBlock> block);

    std::vector<Message> messages() const;
    std::vector<std::string> messageNames() const;

    // An LC3 packet: F1, the sequence number, then the frames.
    bool sendLc3(std::uint8_t sequence, const Bytes& frames);

private:
    std::string name_;
};

} // namespace vorlen::peers
