#include "vorlen/g2/channel/G2Envelope.hpp"

#include "vorlen/utils/Bridge.hpp"

#include <algorithm>

namespace vorlen::g2 {

namespace {

const BleUuid& uuid(const char* text)
{
    // Only called with the constant texts below, which always parse.
    static std::map<std::string, BleUuid> made;
    auto [it, inserted] = made.try_emplace(text);
    if (inserted)
        it->second = *BleUuid::parse(text);
    return it->second;
}

constexpr std::uint8_t PHONE_MARKER = 0x21;
constexpr std::uint8_t RESERVE_FLAG_BIT = 0x20;
constexpr std::uint8_t CHECKED_FLAG_BITS = 0x1E; // bits 1 to 4 must be clear on receipt
constexpr std::size_t HEADER_LENGTH = 8;
constexpr std::size_t CRC_LENGTH = 2;

} // namespace

namespace G2BLE {
const BleUuid& SERVICE_UUID()
{
    static const BleUuid value = uuid("00002760-08C2-11E1-9073-0E8AC72E0000");
    return value;
}
const BleUuid& CHAR_WRITE()
{
    static const BleUuid value = uuid("00002760-08C2-11E1-9073-0E8AC72E5401");
    return value;
}
const BleUuid& CHAR_NOTIFY()
{
    static const BleUuid value = uuid("00002760-08C2-11E1-9073-0E8AC72E5402");
    return value;
}
const BleUuid& AUDIO_NOTIFY()
{
    static const BleUuid value = uuid("00002760-08C2-11E1-9073-0E8AC72E6402");
    return value;
}
} // namespace G2BLE

std::optional<ServiceID> serviceIdFromRaw(std::uint8_t raw)
{
    switch (static_cast<ServiceID>(raw)) {
    case ServiceID::dashboard:
    case ServiceID::menu:
    case ServiceID::notification:
    case ServiceID::evenAI:
    case ServiceID::navigation:
    case ServiceID::g2Setting:
    case ServiceID::gestureCtrl:
    case ServiceID::onboarding:
    case ServiceID::deviceSettings:
    case ServiceID::ridaRazCtrl:
    case ServiceID::ridaRaz:
        return static_cast<ServiceID>(raw);
    }
    return std::nullopt;
}

std::uint16_t calcCRC16(std::span<const std::uint8_t> bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t byte : bytes) {
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc =
                (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

std::vector<Bytes> EvenBLETransport::buildPackets(std::uint8_t syncId, std::uint8_t serviceId,
                                                  std::span<const std::uint8_t> payload, bool reserveFlag)
{
    if (payload.size() > MAX_MESSAGE_PAYLOAD)
        return {};
    std::vector<std::span<const std::uint8_t>> pieces;
    for (std::size_t at = 0; at < payload.size(); at += G2BLE::MAX_PACKET_PAYLOAD)
        pieces.push_back(payload.subspan(at, std::min(G2BLE::MAX_PACKET_PAYLOAD, payload.size() - at)));
    // The last packet must keep room for the CRC, so a full last piece is followed by an empty one.
    if (pieces.empty() || pieces.back().size() == G2BLE::MAX_PACKET_PAYLOAD)
        pieces.push_back({});

    const auto total = static_cast<std::uint8_t>(pieces.size());
    const std::uint16_t crc = calcCRC16(payload);
    std::vector<Bytes> packets;
    packets.reserve(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const bool last = i + 1 == pieces.size();
        const auto& piece = pieces[i];
        Bytes packet;
        packet.reserve(HEADER_LENGTH + piece.size() + CRC_LENGTH);
        packet.push_back(G2BLE::HEADER_BYTE);
        packet.push_back(PHONE_MARKER);
        packet.push_back(syncId);
        packet.push_back(static_cast<std::uint8_t>(piece.size() + (last ? CRC_LENGTH : 0)));
        packet.push_back(total);
        packet.push_back(static_cast<std::uint8_t>(i + 1));
        packet.push_back(serviceId);
        packet.push_back(reserveFlag ? RESERVE_FLAG_BIT : 0x00);
        packet.insert(packet.end(), piece.begin(), piece.end());
        if (last) {
            packet.push_back(static_cast<std::uint8_t>(crc & 0xFF));
            packet.push_back(static_cast<std::uint8_t>(crc >> 8));
        }
        packets.push_back(std::move(packet));
    }
    return packets;
}

std::uint8_t G2SendManager::nextSyncId()
{
    return syncId++;
}

std::int32_t G2SendManager::nextMagicRandom()
{
    return magicRandom++;
}

std::vector<Bytes> G2SendManager::buildPackets(std::uint8_t serviceId, std::span<const std::uint8_t> payload,
                                               bool reserveFlag)
{
    return EvenBLETransport::buildPackets(nextSyncId(), serviceId, payload, reserveFlag);
}

std::optional<G2ReceiveManager::Message> G2ReceiveManager::handlePacket(std::span<const std::uint8_t> packet,
                                                                        const std::string& sourceKey,
                                                                        std::optional<CrcMismatch>* mismatch)
{
    if (mismatch)
        mismatch->reset();
    if (packet.size() < HEADER_LENGTH || packet[0] != G2BLE::HEADER_BYTE)
        return std::nullopt;
    const std::size_t length = packet[3];
    if (packet.size() < length + HEADER_LENGTH)
        return std::nullopt;
    const std::uint8_t total = packet[4];
    const std::uint8_t index = packet[5];
    const std::uint8_t serviceId = packet[6];
    if (packet[7] & CHECKED_FLAG_BITS)
        return std::nullopt;
    const bool last = index == total;
    // A last packet too short to hold its CRC is malformed like the others.
    if (last && length < CRC_LENGTH)
        return std::nullopt;
    const auto piece = packet.subspan(HEADER_LENGTH, length - (last ? CRC_LENGTH : 0));
    // A damaged message must reach no handler.
    const auto checked = [&](Bytes payload) -> std::optional<Message> {
        const std::size_t at = HEADER_LENGTH + length - CRC_LENGTH;
        const auto received = static_cast<std::uint16_t>(packet[at] | (packet[at + 1] << 8));
        const std::uint16_t expected = calcCRC16(payload);
        if (received != expected) {
            if (mismatch)
                *mismatch = CrcMismatch{serviceId, expected, received};
            return std::nullopt;
        }
        return Message{serviceId, std::move(payload)};
    };
    const std::string key = sourceKey + "-" + std::to_string(serviceId) + "-" + std::to_string(packet[2]);

    const auto now = Clock::now();
    dropExpired(now);
    const bool first = index <= 1;
    if (first) {
        if (!last) {
            if (total > 1) {
                if (partials.size() >= maxPending && !partials.contains(key)) {
                    const auto oldest = std::min_element(partials.begin(), partials.end(), [](auto& a, auto& b) {
                        return a.second.startedAt < b.second.startedAt;
                    });
                    Bridge::log("G2: dropped unfinished message " + oldest->first + " for a newer one");
                    partials.erase(oldest);
                }
                // Index 0 counts as the first position too, so that 2 follows it.
                partials[key] = Partial{Bytes(piece.begin(), piece.end()), 1, total, now};
            }
            return std::nullopt;
        }
        // A one-packet message stands alone: joining it to the stale bytes of a message whose last packet
        // never came would hand on a corrupted payload.
        partials.erase(key);
        return checked(Bytes(piece.begin(), piece.end()));
    }

    auto it = partials.find(key);
    if (it == partials.end())
        return std::nullopt;
    // A repeated, skipped or out-of-range packet leaves a message that can no longer be rebuilt.
    auto& partial = it->second;
    if (index != partial.lastIndex + 1 || total != partial.total) {
        Bridge::log("G2: dropped message " + key + ": packet " + std::to_string(index) + " of " +
                    std::to_string(total) + " after " + std::to_string(partial.lastIndex) + " of " +
                    std::to_string(partial.total));
        partials.erase(it);
        return std::nullopt;
    }
    partial.bytes.insert(partial.bytes.end(), piece.begin(), piece.end());
    partial.lastIndex = index;
    if (!last)
        return std::nullopt;
    Bytes message = std::move(partial.bytes);
    partials.erase(it);
    return checked(std::move(message));
}

void G2ReceiveManager::dropExpired(Clock::time_point now)
{
    std::erase_if(partials, [now](const auto& entry) {
        if (now - entry.second.startedAt < pendingTimeout)
            return false;
        Bridge::log("G2: dropped unfinished message " + entry.first + " after " +
                    std::to_string(entry.second.lastIndex) + " of " + std::to_string(entry.second.total) + " packets");
        return true;
    });
}

void appendLittleEndian(Bytes& buffer, std::uint16_t value)
{
    buffer.push_back(static_cast<std::uint8_t>(value & 0xFF));
    buffer.push_back(static_cast<std::uint8_t>(value >> 8));
}

void appendLittleEndian(Bytes& buffer, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        buffer.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
}

void appendLittleEndian(Bytes& buffer, std::int32_t value)
{
    appendLittleEndian(buffer, static_cast<std::uint32_t>(value));
}

} // namespace vorlen::g2
