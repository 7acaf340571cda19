#pragma once

#include "platform/image/ImageTestData.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vorlen::g2::test {

inline std::string base64(const std::vector<std::uint8_t>& bytes)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t n =
            bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) | (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += i + 1 < bytes.size() ? alphabet[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
    }
    return out;
}

// A solid grey picture as base64 PNG.
inline std::string picture(int width, int height, std::uint8_t grey = 255)
{
    image::test::PngSpec png;
    png.width = width;
    png.height = height;
    png.colorType = PNG_COLOR_TYPE_GRAY;
    png.rows.assign(static_cast<std::size_t>(width) * height, grey);
    return base64(image::test::writePng(png));
}

} // namespace vorlen::g2::test
