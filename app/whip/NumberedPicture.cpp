#include "whip/NumberedPicture.hpp"

#include <cstdlib>

namespace vorlen::example {

namespace {

constexpr int cell = 32;
constexpr int columns = numberedPictureWidth / cell;
constexpr int rows = numberedPictureHeight / cell; // the last 16 rows of pixels are left black
constexpr int bitRows = 2;
constexpr int levels = 8;

// Video-range luma of each grey level, and the full-range grey a receiver shows for it.
int lumaOf(int level)
{
    return 16 + level * 219 / (levels - 1);
}
int greyOf(int level)
{
    return level * 255 / (levels - 1);
}

int levelAt(int column, int row, std::uint32_t number)
{
    return static_cast<int>((static_cast<std::uint32_t>(column + row) + number) % levels);
}

// The mean grey of the middle of a cell of the received picture, away from the edges that scaling and coding blur.
int greyAt(const WhipVideoFrame& frame, int column, int row)
{
    const int x0 = (column * cell + cell / 4) * frame.width / numberedPictureWidth;
    const int x1 = ((column + 1) * cell - cell / 4) * frame.width / numberedPictureWidth;
    const int y0 = (row * cell + cell / 4) * frame.height / numberedPictureHeight;
    const int y1 = ((row + 1) * cell - cell / 4) * frame.height / numberedPictureHeight;
    long sum = 0;
    long count = 0;
    for (int y = y0; y < y1; ++y) {
        const auto* pixel = frame.bgra.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.stride);
        for (int x = x0; x < x1; ++x, ++count)
            sum += pixel[4 * x] + pixel[4 * x + 1] + pixel[4 * x + 2];
    }
    return count ? static_cast<int>(sum / (3 * count)) : -1;
}

} // namespace

void drawNumberedPicture(std::uint32_t number, std::uint8_t* luma, int stride)
{
    for (int y = 0; y < numberedPictureHeight; ++y) {
        auto* line = luma + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        const int row = y / cell;
        for (int x = 0; x < numberedPictureWidth; ++x) {
            const int column = x / cell;
            if (row >= rows)
                line[x] = static_cast<std::uint8_t>(lumaOf(0));
            else if (row < bitRows)
                line[x] = static_cast<std::uint8_t>((number >> (row * columns + column)) & 1u ? lumaOf(levels - 1)
                                                                                              : lumaOf(0));
            else
                line[x] = static_cast<std::uint8_t>(lumaOf(levelAt(column, row, number)));
        }
    }
}

std::optional<std::uint32_t> wholeNumberedPicture(const WhipVideoFrame& frame)
{
    if (frame.width < numberedPictureWidth / 4 || frame.height < numberedPictureHeight / 4 ||
        frame.stride < 4 * frame.width ||
        frame.bgra.size() < static_cast<std::size_t>(frame.stride) * static_cast<std::size_t>(frame.height))
        return std::nullopt;
    // Half a step between neighbouring levels: a cell of the previous or next picture is always outside it.
    constexpr int tolerance = 255 / (levels - 1) / 2 - 4;
    std::uint32_t number = 0;
    for (int row = 0; row < bitRows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const int grey = greyAt(frame, column, row);
            if (std::abs(grey - greyOf(levels - 1)) <= tolerance)
                number |= 1u << (row * columns + column);
            else if (std::abs(grey - greyOf(0)) > tolerance)
                return std::nullopt;
        }
    }
    for (int row = bitRows; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            if (std::abs(greyAt(frame, column, row) - greyOf(levelAt(column, row, number))) > tolerance)
                return std::nullopt;
    return number;
}

} // namespace vorlen::example
