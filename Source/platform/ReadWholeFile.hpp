#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace vorlen {

// The bytes of a regular file; nothing when the path is not one or it cannot be read to the end.
std::optional<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& path);

} // namespace vorlen
