#include "vorlen/sim/peers/live/LiveFilePackets.hpp"

#include "vorlen/platform/image/Exif.hpp"
#include "vorlen/sim/peers/TestPicture.hpp"

#include <algorithm>
#include <stdexcept>

namespace vorlen::peers {

std::vector<Bytes> filePacketFrames(const std::string& name, const Bytes& data, const FilePacketPlan& plan)
{
    std::vector<Bytes> frames;
    const auto stated = plan.statedSize.value_or(static_cast<std::uint32_t>(data.size()));
    // 1000 bytes at a packSize of 400 give packets 0, 1 and 2 with 400, 400 and 200 bytes. Empty
    // data still gives one packet without content. packSize must be above zero, or the position
    // never moves on.
    for (std::size_t at = 0, index = 0; at < data.size() || (data.empty() && index == 0); ++index) {
        const auto n = std::min(plan.packSize, data.size() - at);
        live::FilePacketInfo p;
        p.fileType = plan.fileType;
        p.packSize = static_cast<std::uint16_t>(n);
        p.packIndex = static_cast<std::uint16_t>(index);
        p.fileSize = stated;
        p.fileName = name;
        p.flags = plan.flags;
        p.data.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                      data.begin() + static_cast<std::ptrdiff_t>(at + n));
        frames.push_back(live::Q417ProtocolUtils::packFilePacket(p));
        at += n;
        if (data.empty())
            break;
    }
    return frames;
}

Bytes avifPhotoWithImu(int width, int height, const std::string& imu, bool fast)
{
    image::ExifProperties exif;
    exif.userComment = imu;
    auto item = image::exif::app1Payload(exif, width, height);
    if (!item)
        throw std::runtime_error("IMU text too long for an Exif item");
    return writeAvif(quadrants(width, height), {.exif = std::move(item), .fast = fast});
}

Bytes sampleFile(std::size_t length)
{
    Bytes out(length);
    // The cast keeps the low byte: the values start 7, 38, 69, and index 9 gives 286, stored as
    // 30.
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return out;
}

} // namespace vorlen::peers
