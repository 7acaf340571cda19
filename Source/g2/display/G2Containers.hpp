#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorlen::g2 {

// One text container of the glasses' page.
struct G2TextContainer {
    std::int32_t id = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string content;
    std::int32_t borderWidth = 0;
    std::int32_t borderColor = 0;
    std::int32_t borderRadius = 0;
    std::int32_t paddingLength = 0;
    // Sends of the current content still owed to the glasses.
    std::int64_t pendingSends = 0;

    std::string name() const { return "text-" + std::to_string(id); }
    // Rectangle and style; id, content and pendingSends play no part.
    bool matches(std::int32_t x_, std::int32_t y_, std::int32_t width_, std::int32_t height_,
                 std::int32_t borderWidth_, std::int32_t borderColor_, std::int32_t borderRadius_,
                 std::int32_t paddingLength_) const
    {
        return x == x_ && y == y_ && width == width_ && height == height_ && borderWidth == borderWidth_ &&
               borderColor == borderColor_ && borderRadius == borderRadius_ && paddingLength == paddingLength_;
    }
    friend bool operator==(const G2TextContainer&, const G2TextContainer&) = default;
};

// One image container of the glasses' page.
struct G2ImgContainer {
    std::int32_t id = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The picture in the glasses' 4-bit bitmap form; empty when the container shows nothing.
    std::vector<std::uint8_t> bmpData;
    // The picture must be sent (again).
    bool dirty = false;

    std::string name() const { return "img-" + std::to_string(id); }
    // The rectangle alone.
    bool matches(std::int32_t x_, std::int32_t y_, std::int32_t width_, std::int32_t height_) const
    {
        return x == x_ && y == y_ && width == width_ && height == height_;
    }
    friend bool operator==(const G2ImgContainer&, const G2ImgContainer&) = default;
};

} // namespace vorlen::g2
