#pragma once

#include "vorlen/platform/ble/BleTypes.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace vorlen::live::l2cap {

inline constexpr std::size_t readChunkSize = 4096;
inline constexpr std::size_t maxBufferSize = 65536;
inline constexpr std::size_t frameHeaderSize = 5;
inline constexpr std::size_t frameOverhead = 32;
inline constexpr std::size_t maxFilePayloadSize = 800;

// Appends bytes read from the file channel to `buffer` and hands every complete file packet found in it, markers
// included, to `onFileFrame` in stream order. What is left in `buffer` is the start of a frame still arriving (or
// a lone 0x23 that may begin one); noise and frames with a bad length or end marker are skipped.
void appendAndDispatch(Bytes& buffer, std::span<const std::uint8_t> bytes,
                       const std::function<void(Bytes frame)>& onFileFrame);

} // namespace vorlen::live::l2cap
