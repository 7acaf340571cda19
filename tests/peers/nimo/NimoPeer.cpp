#include "peers/nimo/NimoPeer.hpp"

#include "vorlen/nimo/NimoFrameCodec.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"

#include <algorithm>

namespace vorlen::peers {

namespace {

BleUuid uuid16(std::uint32_t value)
{
    return BleUuid::fromShort(value);
}

sim::SimPeripheralConfig configFor(const std::string& name)
{
    using P = CharacteristicProperties;
    sim::SimPeripheralConfig config;
    config.name = name;
    config.services = {sim::SimService{
        NimoPeer::serviceUuid(),
        {sim::SimCharacteristic{NimoPeer::txUuid(), P::write, {}, false, {}},
         sim::SimCharacteristic{NimoPeer::rxUuid(), P::notify, {}, false, {}},
         sim::SimCharacteristic{NimoPeer::micUuid(), P::notify | P::write | P::writeWithoutResponse, {}, false, {}},
         sim::SimCharacteristic{NimoPeer::otaTxUuid(), P::write | P::writeWithoutResponse, {}, false, {}},
         sim::SimCharacteristic{NimoPeer::otaRxUuid(), P::notify, {}, false, {}}}}};
    return config;
}

Bytes frameOf(const Bytes& body, int index)
{
    const auto header = nimo::NimoFrameCodec::transportHeader(body, index, true);
    Bytes frame(header.begin(), header.end());
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

} // namespace

BleUuid NimoPeer::serviceUuid()
{
    return uuid16(0x7033);
}
BleUuid NimoPeer::txUuid()
{
    return uuid16(0x2021);
}
BleUuid NimoPeer::rxUuid()
{
    return uuid16(0x2022);
}
BleUuid NimoPeer::micUuid()
{
    return uuid16(0x2025);
}
BleUuid NimoPeer::otaTxUuid()
{
    return uuid16(0x2001);
}
BleUuid NimoPeer::otaRxUuid()
{
    return uuid16(0x2002);
}

NimoPeer::NimoPeer(sim::SimWorld& world, std::string name) : PeerBase(world, configFor(name)), name_(std::move(name)) {}

void NimoPeer::advertiseName(std::optional<std::string> name)
{
    AdvertisementData data;
    data.localName = name.value_or(name_);
    advertise(data);
}

void NimoPeer::setPackedVersion(std::uint32_t packed)
{
    packed_ = {std::uint8_t(packed & 0xFF), std::uint8_t((packed >> 8) & 0xFF), std::uint8_t((packed >> 16) & 0xFF),
               std::uint8_t(packed >> 24)};
}

std::vector<NimoPeer::Command> NimoPeer::commandsFor(int cmd, int key) const
{
    std::vector<Command> out;
    for (const auto& command : commands_)
        if (command.cmd == cmd && command.key == key)
            out.push_back(command);
    return out;
}

std::vector<PeerReply> NimoPeer::handleWrite(const sim::SimWrite& write)
{
    if (write.characteristic == micUuid()) {
        const Bytes& v = write.value;
        if (v.size() >= 4 && v[0] == 0x52 && (v[1] == 0 || v[1] == 1))
            micStarted_ = v[1] == 1;
        return {};
    }
    if (write.characteristic != txUuid())
        return {};

    // The glasses' own checks: magic, length, checksum over the body, and the 4-byte application header.
    const Bytes& v = write.value;
    if (v.size() < 12 || v[0] != 0xBF) {
        ++badFrames_;
        return {};
    }
    const std::size_t length = v[2] | (v[3] << 8);
    const int checksum = v[4] | (v[5] << 8);
    if (v.size() != 8 + length || length < 4 ||
        nimo::nimoCrc16(std::span(v).subspan(8, length)) != static_cast<std::uint16_t>(checksum)) {
        ++badFrames_;
        return {};
    }
    Command command{v[8], v[9], Bytes(v.begin() + 12, v.end()), v[1] == 0x02};
    commands_.push_back(command);
    return answerCommand(command);
}

std::vector<PeerReply> NimoPeer::answerCommand(const Command& command)
{
    using namespace nimo::NimoProtocol;
    if (command.cmd != CMD_GET_PARAMETER && command.cmd != CMD_SET_PARAMETER && command.cmd != CMD_CONTROL_FACTORY)
        return {};
    Answer how;
    if (const auto found = answers_.find({command.cmd, command.key}); found != answers_.end())
        how = found->second;
    // The phone type goes out without an acknowledgement request and is not answered.
    if (!how.status || (!command.needsAck && !answers_.contains({command.cmd, command.key})))
        return {};

    Bytes data;
    if (command.cmd == CMD_GET_PARAMETER && *how.status == 0) {
        switch (command.key) {
        case GET_BATTERY:
            data = battery_;
            break;
        case GET_VERSION:
            data = packed_;
            break;
        case GET_VERSION_DETAIL:
            data = detail_;
            break;
        case GET_TWS_STATUS:
            data = {std::uint8_t(tws_ ? 1 : 0)};
            break;
        default:
            break;
        }
    }
    std::vector<PeerReply> replies;
    for (auto& piece : pieces(command.cmd, command.key, *how.status, data))
        replies.push_back({rxUuid(), std::move(piece), how.delay});
    return replies;
}

std::vector<Bytes> NimoPeer::pieces(int cmd, int key, std::uint8_t status, const Bytes& data)
{
    const Bytes header{std::uint8_t(cmd), std::uint8_t(key), std::uint8_t(data.size() & 0xFF),
                       std::uint8_t((data.size() >> 8) & 0xFF), status};
    const std::size_t room = static_cast<std::size_t>(std::max(peripheral().mtu() - 3, 14)) - 8 - header.size();
    if (data.size() <= room) {
        Bytes body = header;
        body.insert(body.end(), data.begin(), data.end());
        return {frameOf(body, 0)};
    }
    std::vector<Bytes> out;
    const std::size_t count = (data.size() + room - 1) / room;
    for (std::size_t i = 0; i < count; ++i) {
        Bytes body = header;
        const auto from = data.begin() + static_cast<long>(i * room);
        body.insert(body.end(), from, from + static_cast<long>(std::min(room, data.size() - i * room)));
        out.push_back(frameOf(body, i + 1 == count ? 0 : static_cast<int>(i + 1)));
    }
    return out;
}

bool NimoPeer::sendAll(const std::vector<Bytes>& notifications, const BleUuid& characteristic)
{
    bool all = true;
    for (const auto& value : notifications)
        all = send({characteristic, value, {}}) && all;
    return all;
}

bool NimoPeer::sendMessage(int cmd, int key, std::uint8_t status, const Bytes& data)
{
    return sendAll(pieces(cmd, key, status, data), rxUuid());
}

bool NimoPeer::sendTwsReport(bool up)
{
    return sendMessage(6, 3, 0, {std::uint8_t(up ? 1 : 0)});
}

bool NimoPeer::sendHeartbeat(bool tws, bool peerReady, std::size_t bodyLength)
{
    Bytes data{3};
    Bytes body(bodyLength, 0);
    if (body.size() > 8)
        body[8] = tws ? 1 : 0;
    if (body.size() > 9)
        body[9] = peerReady ? 1 : 0;
    data.insert(data.end(), body.begin(), body.end());
    return sendMessage(6, 4, 0, data);
}

bool NimoPeer::sendBatteryReport(int left, int right, bool leftCharging, bool rightCharging)
{
    return sendMessage(6, 4, 0,
                       {5, std::uint8_t(left), std::uint8_t(right), std::uint8_t(leftCharging ? 1 : 0),
                        std::uint8_t(rightCharging ? 1 : 0)});
}

bool NimoPeer::sendInput(int code)
{
    return sendMessage(6, 1, 0, {std::uint8_t(code)});
}

bool NimoPeer::sendAppState(int appId, int phase)
{
    return sendMessage(6, 2, 0, {std::uint8_t(appId), std::uint8_t(phase)});
}

bool NimoPeer::sendOpus(bool rightArm, const std::vector<Bytes>& opusFrames)
{
    if (!micStarted_)
        return false;
    const std::uint16_t sequence = micSequence_++;
    Bytes body{std::uint8_t(sequence & 0xFF), std::uint8_t(sequence >> 8), std::uint8_t(opusFrames.size()), 0};
    for (const auto& opus : opusFrames) {
        // An 8-byte entry header whose byte 3 is the Opus length, then the packet.
        Bytes entry(8, 0);
        entry[3] = static_cast<std::uint8_t>(opus.size());
        entry.insert(entry.end(), opus.begin(), opus.end());
        body.push_back(static_cast<std::uint8_t>(entry.size()));
        body.insert(body.end(), entry.begin(), entry.end());
    }
    Bytes packet{0x52, std::uint8_t(rightArm ? 3 : 2), std::uint8_t(body.size() & 0xFF),
                 std::uint8_t(body.size() >> 8)};
    packet.insert(packet.end(), body.begin(), body.end());
    return send({micUuid(), packet, {}});
}

} // namespace vorlen::peers
