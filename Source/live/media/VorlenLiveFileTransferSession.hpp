#pragma once

#include "vorlen/platform/ble/BleTypes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorlen::live {

// Reassembly state of one file the glasses send as numbered packets. A plain value: its owner keeps one copy and
// writes it back after each change.
struct VorlenLiveFileTransferSession {
    VorlenLiveFileTransferSession(std::string fileName, std::int64_t fileSize,
                                  std::optional<std::int64_t> announcedPackets = std::nullopt, std::uint16_t flags = 0);

    std::string fileName;
    std::int64_t fileSize = 0;
    bool dynamicPayload = false;
    std::int64_t actualPackSize = 0;
    std::int64_t totalPackets = 0;
    std::int64_t expectedNextPacket = 0;
    std::unordered_map<std::int64_t, Bytes> receivedPackets;
    std::int64_t startTime = 0; // steady-clock milliseconds (Clock::uptime())
    bool isComplete = false;
    bool isAnnounced = false;

    void updateAnnouncedPackets(std::int64_t count);
    void recalculateTotalPackets(std::int64_t actualPackSize);
    bool addPacket(std::int64_t index, const Bytes& data);
    bool isFinalPacket(std::int64_t index) const;
    std::vector<std::int64_t> missingPacketIndices() const;
    std::optional<Bytes> assembleFile() const;
    // Payload bytes held so far, for owners that bound what partial transfers may keep.
    std::size_t heldBytes() const { return heldBytes_; }

private:
    std::size_t heldBytes_ = 0;
    static constexpr std::int64_t BES_HARDCODED_PACK_SIZE = 400;
};

} // namespace vorlen::live
