#pragma once

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/ble/BleUuid.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vorlen::g2 {

using Bytes = std::vector<std::uint8_t>;

// The G2 GATT service and the envelope's fixed values.
namespace G2BLE {
const BleUuid& SERVICE_UUID();
const BleUuid& CHAR_WRITE();
const BleUuid& CHAR_NOTIFY();
const BleUuid& AUDIO_NOTIFY();
inline constexpr std::uint8_t HEADER_BYTE = 0xAA;
inline constexpr std::size_t MAX_PACKET_PAYLOAD = 236;
inline constexpr std::uint8_t SOURCE_PHONE = 1;
inline constexpr std::uint8_t DEST_GLASSES = 2;
} // namespace G2BLE

// The service byte of the packet header.
enum class ServiceID : std::uint8_t {
    dashboard = 0x01,
    menu = 0x03,
    notification = 0x04,
    evenAI = 0x07,
    navigation = 0x08,
    g2Setting = 0x09,
    gestureCtrl = 0x0D,
    onboarding = 0x10,
    deviceSettings = 0x80,
    ridaRazCtrl = 0x81,
    ridaRaz = 0xE0,
};

// The case of a raw service byte, or nothing for a byte without one.
std::optional<ServiceID> serviceIdFromRaw(std::uint8_t raw);

// CRC-16/CCITT-FALSE of the bytes.
std::uint16_t calcCRC16(std::span<const std::uint8_t> bytes);

namespace EvenBLETransport {
// Largest payload one message can carry: 255 packets, the last with room for the CRC.
inline constexpr std::size_t MAX_MESSAGE_PAYLOAD = 255 * G2BLE::MAX_PACKET_PAYLOAD - 1;

// The packets of one message in sending order; empty for a payload above MAX_MESSAGE_PAYLOAD, which the
// header's one-byte packet count cannot describe.
std::vector<Bytes> buildPackets(std::uint8_t syncId, std::uint8_t serviceId, std::span<const std::uint8_t> payload,
                                bool reserveFlag);
} // namespace EvenBLETransport

// The driver's two message counters; they wrap at 256 and are never reset while the driver lives.
class G2SendManager {
public:
    std::uint8_t nextSyncId();
    std::int32_t nextMagicRandom();
    std::vector<Bytes> buildPackets(std::uint8_t serviceId, std::span<const std::uint8_t> payload,
                                    bool reserveFlag = false);

    std::uint8_t syncId = 0;
    std::uint8_t magicRandom = 0;
};

// Reassembles the packets of each arm into whole messages; one per connection. A message grows only by the packet
// that follows its last one, up to its announced count, and is let go when it has not ended in time, so glasses
// that misbehave cannot make it hold more than a few complete messages.
class G2ReceiveManager {
public:
    static constexpr Clock::duration pendingTimeout = std::chrono::seconds(30);
    static constexpr std::size_t maxPending = 16;

    struct Message {
        std::uint8_t serviceId = 0;
        Bytes payload;
        bool operator==(const Message&) const = default;
    };

    // A completed message whose CRC trailer does not match its payload.
    struct CrcMismatch {
        std::uint8_t serviceId = 0;
        std::uint16_t expected = 0;
        std::uint16_t received = 0;
    };

    // The completed message when this packet ends one; nothing when it was dropped or more are to come. A message
    // whose CRC does not match is dropped too, and described in `mismatch` when one is given.
    std::optional<Message> handlePacket(std::span<const std::uint8_t> packet, const std::string& sourceKey,
                                        std::optional<CrcMismatch>* mismatch = nullptr);

    struct Partial {
        Bytes bytes;
        std::uint8_t lastIndex = 0;
        std::uint8_t total = 0;
        Clock::time_point startedAt;
    };
    std::map<std::string, Partial> partials;

private:
    void dropExpired(Clock::time_point now);
};

void appendLittleEndian(Bytes& buffer, std::uint16_t value);
void appendLittleEndian(Bytes& buffer, std::uint32_t value);
void appendLittleEndian(Bytes& buffer, std::int32_t value);

} // namespace vorlen::g2
