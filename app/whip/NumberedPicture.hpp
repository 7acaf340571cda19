#pragma once

#include "whip/WhipFrameSink.hpp"

#include <cstdint>
#include <optional>

namespace vorlen::example {

// A test picture that carries its own number, so that a receiver can tell a whole picture from one with a slice lost
// or concealed: cells of 32x32 pixels, the first two rows the number's 20 bits (white for a one), every other cell a
// grey level that steps with the cell and the number, so that any cell taken from another picture shows.
inline constexpr int numberedPictureWidth = 320;
inline constexpr int numberedPictureHeight = 240;

// Draws picture `number` into an I420 luma plane of numberedPictureWidth x numberedPictureHeight (`stride` bytes a
// row); the chroma planes are to be mid grey.
void drawNumberedPicture(std::uint32_t number, std::uint8_t* luma, int stride);

// The number of a received picture (scaled to any size, in BGRA) when every cell is the one of that number; none for
// a picture with any cell broken or taken from another picture.
std::optional<std::uint32_t> wholeNumberedPicture(const WhipVideoFrame& frame);

} // namespace vorlen::example
