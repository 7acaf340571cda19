#include "vorlen/live/media/VorlenLiveFileTransferSession.hpp"

#include "vorlen/live/wire/FilePacketInfo.hpp"
#include "vorlen/live/wire/SaturatingMath.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <algorithm>

namespace vorlen::live {
namespace {

constexpr auto kPackSize = static_cast<std::int64_t>(Q417ProtocolUtils::FILE_PACK_SIZE);
constexpr std::int64_t kMaxPackets = 65536;

// The ceiling of size / unit; a negative size, or one so large that the sum wraps, counts as no packets at all.
std::int64_t packetsFor(std::int64_t size, std::int64_t unit)
{
    std::int64_t padded = 0;
    if (size < 0 || __builtin_add_overflow(size, unit - 1, &padded))
        return 0;
    return padded / unit;
}

} // namespace

VorlenLiveFileTransferSession::VorlenLiveFileTransferSession(std::string name, std::int64_t size,
                                                             std::optional<std::int64_t> announcedPackets,
                                                             std::uint16_t flags)
    : fileName(std::move(name)), fileSize(size), dynamicPayload((flags & 0x0002) != 0),
      startTime(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::uptime()).count())
{
    if (announcedPackets && *announcedPackets >= 1) {
        totalPackets = *announcedPackets;
        isAnnounced = true;
    } else {
        totalPackets = packetsFor(fileSize, kPackSize);
    }
}

void VorlenLiveFileTransferSession::updateAnnouncedPackets(std::int64_t count)
{
    if (count < 1)
        return;
    totalPackets = count;
    isAnnounced = true;
    if (expectedNextPacket >= totalPackets)
        expectedNextPacket = totalPackets - 1;
}

void VorlenLiveFileTransferSession::recalculateTotalPackets(std::int64_t p)
{
    if (p < 1 || p > kPackSize)
        return;
    actualPackSize = p;
    std::int64_t count = 0;
    if (!dynamicPayload && fileSize >= 0 && fileSize % BES_HARDCODED_PACK_SIZE == 0 && p < BES_HARDCODED_PACK_SIZE) {
        count = fileSize / BES_HARDCODED_PACK_SIZE;
        Bridge::log("📦 BES Lie detected! fakeFileSize=" + std::to_string(fileSize) +
                    ", totalPackets=" + std::to_string(count) + ", actualPackSize=" + std::to_string(p));
    } else {
        count = packetsFor(fileSize, p);
    }
    if (count == totalPackets)
        return;
    Bridge::log("📦 Recalculating totalPackets: " + std::to_string(totalPackets) + " -> " + std::to_string(count) +
                " (packSize=" + std::to_string(p) + ", fileSize=" + std::to_string(fileSize) + ")");
    totalPackets = count;
}

bool VorlenLiveFileTransferSession::addPacket(std::int64_t index, const Bytes& data)
{
    if (index < 0)
        return false;
    if (receivedPackets.empty() && actualPackSize == 0 && !data.empty())
        recalculateTotalPackets(static_cast<std::int64_t>(data.size()));
    if (index >= totalPackets)
        return false;
    if (dynamicPayload) {
        std::int64_t offset = 0;
        if (__builtin_mul_overflow(index, actualPackSize, &offset))
            return false;
        const auto expected = std::min(actualPackSize, saturatingSub(fileSize, offset));
        if (expected < 1 || static_cast<std::int64_t>(data.size()) != expected)
            return false;
    }
    if (!receivedPackets.try_emplace(index, data).second)
        return false;
    heldBytes_ += data.size();
    while (expectedNextPacket < totalPackets && receivedPackets.contains(expectedNextPacket))
        ++expectedNextPacket;
    isComplete = static_cast<std::int64_t>(receivedPackets.size()) == totalPackets;
    return true;
}

bool VorlenLiveFileTransferSession::isFinalPacket(std::int64_t index) const
{
    return index == totalPackets - 1;
}

std::vector<std::int64_t> VorlenLiveFileTransferSession::missingPacketIndices() const
{
    std::vector<std::int64_t> missing;
    if (static_cast<std::int64_t>(receivedPackets.size()) >= totalPackets)
        return missing;
    // Indices past the wire's 16-bit range can never arrive; an announced count beyond it is not listed out.
    const auto end = std::min(totalPackets, kMaxPackets);
    for (std::int64_t i = 0; i < end; ++i)
        if (!receivedPackets.contains(i))
            missing.push_back(i);
    return missing;
}

std::optional<Bytes> VorlenLiveFileTransferSession::assembleFile() const
{
    if (!isComplete)
        return std::nullopt;
    const auto actual = heldBytes();
    Bridge::log("📦 Assembling file: headerFileSize=" + std::to_string(fileSize) +
                ", actualFileSize=" + std::to_string(actual) + ", totalPackets=" + std::to_string(totalPackets));
    Bytes out;
    out.reserve(actual);
    std::vector<std::int64_t> indices;
    indices.reserve(receivedPackets.size());
    for (const auto& entry : receivedPackets)
        indices.push_back(entry.first);
    std::sort(indices.begin(), indices.end());
    for (const auto i : indices) {
        const auto& data = receivedPackets.at(i);
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

} // namespace vorlen::live
