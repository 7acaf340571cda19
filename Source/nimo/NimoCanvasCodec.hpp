#pragma once

#include "vorlen/manager/display/DisplayTypes.hpp"
#include "vorlen/nimo/NimoFrameCodec.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlen::nimo {

// The canvas app of the glasses draws a page of at most 64 objects on 500 x 220 pixels; this stateless codec
// checks and builds those objects, serialises a page, frames the three canvas commands and reads the answers.
// Every failed check throws `Invalid` with an English message; the first failed check ends the call.
struct NimoCanvasCodec {
    NimoCanvasCodec() = delete;

    static constexpr int width = 500;
    static constexpr int height = 220;
    static constexpr std::size_t maxStream = 12288;
    static constexpr int appId = 253;
    static constexpr int lineHeight = 20;

    static constexpr std::size_t maxObjects = 64;
    static constexpr std::size_t maxTextBytes = 8192;
    static constexpr std::size_t maxPixels = 110000;
    static constexpr std::size_t maxPageBytes = 12280;
    static constexpr std::size_t maxLabelBytes = 2048;
    static constexpr std::size_t maxTextUnits = 8192;
    static constexpr std::size_t maxRows = 64;

    // One canvas object, made only by the builders.
    struct Object {
        int type = 0;
        Bytes payload;
        std::size_t textBytes = 0;
        std::size_t pixels = 0;
        bool operator==(const Object&) const = default;
    };

    class Invalid : public std::runtime_error {
    public:
        explicit Invalid(std::string message = "Invalid canvas value")
            : std::runtime_error(message), message_(std::move(message))
        {
        }
        const std::string& message() const { return message_; }
        // The error's text form in log lines.
        std::string description() const { return "value(\"" + message_ + "\")"; }

    private:
        std::string message_;
    };

    static void require(bool condition, const char* message = "Invalid canvas value");

    static void region(int x, int y, int w, int h);
    static Object line(int x1, int y1, int x2, int y2, int stroke = 1, int intensity = 255);
    static Object rectangle(int x, int y, int w, int h, int stroke = 1, int radius = 0, int intensity = 255,
                            bool filled = false);
    static Object circle(int cx, int cy, int radius, int stroke = 1, int intensity = 255, bool filled = false);
    static Object label(std::string_view text, int x, int y, int w, int h, int font = 0, int language = 0,
                        int intensity = 255);
    static std::vector<Object> textRows(std::string_view text, int x, int y, int w, int h);
    static std::vector<Object> text(std::string_view text, int x, int y, int w, int h, int border, int radius);
    static Bytes replace(const std::vector<Object>& objects);
    static std::vector<Bytes> frames(int key, std::span<const std::uint8_t> content, int writeCapacity);
    // The key and payload of a canvas answer; nothing for anything else. Never throws.
    static std::optional<std::pair<int, Bytes>> response(std::span<const std::uint8_t> frame);
    // The PNG, BMP or JPEG file bytes of a base64 image or data URI.
    static Bytes imageBytes(std::string_view image);

    // 2-bit bitmaps and display scenes.
    static Bytes pack2(std::span<const std::uint8_t> gray);
    static Bytes rle(std::span<const std::uint8_t> bytes);
    static Object bitmap(int x, int y, int w, int h, std::span<const std::uint8_t> gray);
    using ImageDecoder = std::function<Bytes(const std::string& data, int width, int height)>;
    static Bytes scene(const std::vector<SceneElement>& elements, const ImageDecoder& decodeImage);

private:
    static Bytes zlib(std::span<const std::uint8_t> bytes);
};

} // namespace vorlen::nimo
