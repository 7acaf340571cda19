#pragma once

#include "vorlen/live/wire/FilePacketInfo.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vorlen::peers {

using live::Bytes;

// How the glasses cut a file into numbered packets.
struct FilePacketPlan {
    std::uint8_t fileType = live::Q417ProtocolUtils::CMD_TYPE_DATA;
    std::size_t packSize = 400;
    std::uint16_t flags = 0;
    // The size the header states; the true byte count when absent (the BES chip states packets x 400).
    std::optional<std::uint32_t> statedSize{};
};

// The frames of one file, in index order.
std::vector<Bytes> filePacketFrames(const std::string& name, const Bytes& data, const FilePacketPlan& plan = {});

// A photo as the glasses' camera writes it: an AVIF of the given size (four coloured quadrants) whose Exif item,
// at the end of its media box, holds `imu` as the UserComment.
Bytes avifPhotoWithImu(int width, int height, const std::string& imu, bool fast = false);

// Bytes 0, 1, 2 ... of the given length, as a stand-in file.
Bytes sampleFile(std::size_t length);

} // namespace vorlen::peers
