#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vorlen {

// The file a "file://" address names, percent-decoded; nothing when the text is not such an address.
std::optional<std::filesystem::path> fileUrlPath(std::string_view text);

} // namespace vorlen
