/*
 * Simulates one arm of a pair of glasses: it records what the phone writes, rebuilds texts and
 * pictures from their packets, and answers commands. handleWrite logs each write, lets
 * collectContent update the content state, then asks replyTo for an answer that depends on the
 * packet and the configured statuses but not on that content state. A picture needs its data
 * packets, an end packet and a checksum packet in that order, and shows only if the checksum
 * matches. Microphone audio runs on a timer of its own and stops on restart.
 */
#include "vorlen/sim/peers/g1/G1ArmPeer.hpp"

#include "vorlen/platform/ble/sim/SimWorld.hpp"

namespace vorlen::peers::g1 {

namespace {

sim::SimPeripheralConfig configFor(const G1ArmPeer::Options& options)
{
    sim::SimPeripheralConfig config;
    config.name = G1ArmPeer::armName(options.side, options.pairId);
    // A company id whose two bytes are below 0x20, then the serial, as the arms advertise it.
    Bytes manufacturer{0x05, 0x10};
    manufacturer.insert(manufacturer.end(), options.serial.begin(), options.serial.end());
    config.advertisement.localName = config.name;
    config.advertisement.manufacturerData = manufacturer;
    config.services = {sim::SimService{
        G1ArmPeer::serviceUuid(),
        {sim::SimCharacteristic{
             G1ArmPeer::txUuid(),
             CharacteristicProperties(CharacteristicProperties::write | CharacteristicProperties::writeWithoutResponse),
             {},
             false,
             {}},
         sim::SimCharacteristic{
             G1ArmPeer::rxUuid(), CharacteristicProperties(CharacteristicProperties::notify), {}, false, {}}}}};
    return config;
}

} // namespace

// An MTU of 247 leaves 244 bytes for a write after the 3-byte ATT header, so a 200-byte packet
// fits into one.
G1ArmPeer::G1ArmPeer(sim::SimWorld& world, Options options)
    : PeerBase(world, configFor(options)), options_(options), tone_(runtime())
{
    // Packets of up to 200 bytes go without response.
    peripheral().setMtu(247);
    peripheral().delays().writeWithoutResponse = std::chrono::milliseconds(5);
}

const BleUuid& G1ArmPeer::serviceUuid()
{
    static const BleUuid uuid = *BleUuid::parse("6E400001-B5A3-F393-E0A9-E50E24DCCA9E");
    return uuid;
}

// The name is from the phone's view: the phone writes here, and the arm notifies on rxUuid.
const BleUuid& G1ArmPeer::txUuid()
{
    static const BleUuid uuid = *BleUuid::parse("6E400002-B5A3-F393-E0A9-E50E24DCCA9E");
    return uuid;
}

const BleUuid& G1ArmPeer::rxUuid()
{
    static const BleUuid uuid = *BleUuid::parse("6E400003-B5A3-F393-E0A9-E50E24DCCA9E");
    return uuid;
}

// The side is part of the name, so the two arms of a pair differ only there: pair 42 ends in
// 42_L_3A7F21 on the left and 42_R_3A7F21 on the right.
std::string G1ArmPeer::armName(Side side, int pairId)
{
    return "Even G1_" + std::to_string(pairId) + (side == Side::left ? "_L_" : "_R_") + "3A7F21";
}

// Searches the full log, so it also finds writes to other characteristics and packets that got no
// answer.
std::vector<G1ArmPeer::TimedWrite> G1ArmPeer::writesOf(std::uint8_t opcode) const
{
    std::vector<TimedWrite> out;
    for (const auto& w : timedWrites_)
        if (!w.value.empty() && w.value[0] == opcode)
            out.push_back(w);
    return out;
}

// Replaces the second byte of later replies to this opcode, whatever that byte normally carries;
// nullopt brings the normal reply back.
void G1ArmPeer::setWrongStatus(std::uint8_t opcode, std::optional<std::uint8_t> status)
{
    if (status)
        wrongStatus_[opcode] = *status;
    else
        wrongStatus_.erase(opcode);
}

// Returns nullopt for silence. Picture data packets (0x15) fall into the default case, so they
// stay unanswered even when written with response.
std::optional<Bytes> G1ArmPeer::replyTo(const Bytes& packet, WriteType type) const
{
    if (packet.empty())
        return std::nullopt;
    const std::uint8_t op = packet[0];
    const std::uint8_t byte1 = packet.size() > 1 ? packet[1] : 0;
    // Heartbeats go without response and are echoed; every other command is answered on its last chunk only.
    if (type == WriteType::withoutResponse && op != 0x25)
        return std::nullopt;
    Bytes reply;
    switch (op) {
    case 0x4D:
        reply = {0x4D, 0xC9};
        break;
    case 0x2C:
        reply = {0x2C, 0x66, static_cast<std::uint8_t>(options_.batteryLevel), 0x00, 0x00, 0x00};
        break;
    case 0x4E:
        reply = {0x4E, 0xC9, byte1};
        break;
    case 0x16:
        reply = {0x16, byte1};
        break;
    case 0x25:
        // The reply carries the received byte less one, modulo 256: 5 gives 4, and 0 gives 0xFF.
        reply = {0x25, static_cast<std::uint8_t>(byte1 - 1)};
        break;
    case 0x26:
        reply = {0x26, 0x06};
        break;
    case 0x1E:
        reply = {0x1E, 0x10};
        break;
    case 0x04:
    case 0x01:
    case 0x03:
    case 0x0B:
    case 0x0E:
    case 0x18:
    case 0x20:
        reply = {op, 0xC9};
        break;
    default:
        return std::nullopt;
    }
    if (const auto it = wrongStatus_.find(op); it != wrongStatus_.end() && reply.size() > 1)
        reply[1] = it->second;
    return reply;
}

namespace {

// CRC-32/BZIP2 bit by bit, as the arm checks a picture.
std::uint32_t bzip2Crc(const Bytes& bytes)
{
    // Bits are taken from the top down: each byte enters at bits 24 to 31, and the top bit decides
    // whether the polynomial is applied. The final inversion gives 0 for empty input.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const auto b : bytes) {
        crc ^= static_cast<std::uint32_t>(b) << 24;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return ~crc;
}

} // namespace

// Expects a packet that is not empty, as handleWrite ensures. Packets that are too short are
// skipped here without any effect on the reply.
void G1ArmPeer::collectContent(const Bytes& packet)
{
    switch (packet[0]) {
    case 0x4E: {
        if (packet.size() < 9)
            return;
        const int count = packet[2], index = packet[3];
        // Index 0 drops an unfinished text, so the phone can start over at any time.
        if (index == 0) {
            textInProgress_.clear();
            nextTextIndex_ = 0;
        }
        // A retried packet repeats an index already taken.
        if (index != nextTextIndex_)
            return;
        // Only the next expected index is added: with a count of 3, the packets 0, 1, 1, 2 give
        // the text once, without a doubled part. The text starts after a 9-byte header.
        textInProgress_.append(packet.begin() + 9, packet.end());
        nextTextIndex_ = index + 1;
        if (nextTextIndex_ == count) {
            texts_.push_back(textInProgress_);
            nextTextIndex_ = 0;
            // A finished text takes the place of the picture on the display.
            shownPicture_.reset();
        }
        break;
    }
    case 0x15: {
        if (packet.size() < 2)
            return;
        // Index 0 opens a picture, unless it is the 257th packet of one still arriving (the index is a byte); a
        // resent command starts again from its first packet.
        const bool continuing = packet[1] == 0 && bitmapPackets_ > 0 && bitmapPackets_ % 256 == 0 && !bitmapEnded_;
        if (packet[1] == 0 && !continuing) {
            bitmapInProgress_.clear();
            bitmapPackets_ = 0;
            bitmapEnded_ = false;
            if (packet.size() < 6)
                return;
            // The opening packet has four more header bytes than the others, so its data starts at
            // 6 and not at 2. The 257th packet also has index 0 but takes the other branch, or
            // four bytes of the picture would be lost.
            bitmapInProgress_.insert(bitmapInProgress_.end(), packet.begin() + 6, packet.end());
        } else {
            bitmapInProgress_.insert(bitmapInProgress_.end(), packet.begin() + 2, packet.end());
        }
        ++bitmapPackets_;
        break;
    }
    case 0x0E:
        if (packet.size() >= 2)
            switchMicrophone(packet[1] == 0x01);
        break;
    case 0x20:
        // An end packet alone closes an empty picture.
        if (bitmapPackets_ == 0)
            bitmapInProgress_.clear();
        bitmapEnded_ = true;
        break;
    case 0x16: {
        // A checksum before the end packet is ignored, as the picture could still be growing.
        if (packet.size() < 5 || !bitmapEnded_)
            return;
        // The checksum covers these four bytes followed by the picture, so both sides must put
        // them in front. The sent value is big-endian: 12 34 56 78 reads as 0x12345678.
        Bytes addressed{0x00, 0x1C, 0x00, 0x00};
        addressed.insert(addressed.end(), bitmapInProgress_.begin(), bitmapInProgress_.end());
        const std::uint32_t sent = (std::uint32_t(packet[1]) << 24) | (std::uint32_t(packet[2]) << 16) |
                                   (std::uint32_t(packet[3]) << 8) | packet[4];
        // A picture with a wrong checksum is recorded too, but the one shown before stays. The
        // buffer is cleared either way, so another try has to send all of its packets again.
        bitmaps_.push_back(ReceivedBitmap{bitmapInProgress_, sent == bzip2Crc(addressed)});
        if (bitmaps_.back().crcMatches)
            shownPicture_ = bitmapInProgress_;
        bitmapInProgress_.clear();
        bitmapPackets_ = 0;
        bitmapEnded_ = false;
        break;
    }
    default:
        break;
    }
}

void G1ArmPeer::switchMicrophone(bool on)
{
    micOn_ = on;
    if (!on || !options_.toneFromMicrophone) {
        tone_.stop();
        return;
    }
    if (tone_.running())
        return;
    // F1, a sequence number, then 100 ms of 20-byte LC3 frames, ten times a second.
    tone_.start(std::chrono::milliseconds(100), [this] {
        Bytes packet{0xF1, micSequence_++};
        // Ten frames of 20 bytes make 200, so with the two leading bytes a packet has 202.
        const auto frames = tone_.lc3(10, 20);
        packet.insert(packet.end(), frames.begin(), frames.end());
        sendPacket(std::move(packet));
    });
}

// Forgets what was in progress or on display, while the logs of writes, texts and pictures stay
// for the test to read. The tone is stopped before the link drops.
void G1ArmPeer::restart()
{
    textInProgress_.clear();
    nextTextIndex_ = 0;
    bitmapInProgress_.clear();
    bitmapEnded_ = false;
    bitmapPackets_ = 0;
    shownPicture_.reset();
    switchMicrophone(false);
    dropLink();
}

std::vector<PeerReply> G1ArmPeer::handleWrite(const sim::SimWrite& write)
{
    // Logging comes first, so even empty writes and those to another characteristic appear in the
    // log.
    timedWrites_.push_back(TimedWrite{Clock::now(), write.value, write.type});
    if (write.characteristic != txUuid())
        return {};
    if (!write.value.empty())
        collectContent(write.value);
    const auto reply = replyTo(write.value, write.type);
    if (!reply)
        return {};
    std::vector<PeerReply> replies{PeerReply{rxUuid(), *reply, replyDelay_}};
    // The copy has the same delay as the first, which lets a test check that the phone copes with
    // a duplicate notification.
    if (doubled_)
        replies.push_back(PeerReply{rxUuid(), *reply, replyDelay_});
    return replies;
}

} // namespace vorlen::peers::g1
