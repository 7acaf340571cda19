// A host's image text: checked and decoded to its file bytes, then decoded as an image within the source limits
// and drawn in grey to a small target. Every failure is the codec's own error; a result is exactly the target.
#include "support/FuzzSupport.hpp"
#include "vorlen/nimo/NimoCanvasCodec.hpp"
#include "vorlen/nimo/NimoCanvasImage.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace vorlen::nimo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte picks a data-URI prefix; the rest is the text, or raw file bytes to be base64 encoded.
    if (size == 0)
        return 0;
    static const char* prefixes[] = {"", "data:image/png;base64,", "data:image/bmp;base64,", "data:image/jpeg;base64,"};
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const bool raw = data[0] & 4;
    std::string text = prefixes[data[0] & 3];
    if (raw) {
        for (std::size_t i = 1; i < size; i += 3) {
            const unsigned v =
                (data[i] << 16) | ((i + 1 < size ? data[i + 1] : 0) << 8) | (i + 2 < size ? data[i + 2] : 0);
            text += alphabet[(v >> 18) & 63];
            text += alphabet[(v >> 12) & 63];
            text += i + 1 < size ? alphabet[(v >> 6) & 63] : '=';
            text += i + 2 < size ? alphabet[v & 63] : '=';
        }
    } else {
        text.append(reinterpret_cast<const char*>(data + 1), size - 1);
    }
    try {
        const auto file = NimoCanvasCodec::imageBytes(text);
        vorlen::fuzz::check(file.size() >= 24 && file.size() <= 2'000'000, "file size outside its limits");
        const auto image = NimoCanvasImage::source(text);
        vorlen::fuzz::check(image.valid() && image.width <= 4096 && image.height <= 4096, "source outside limits");
        const auto grey = NimoCanvasImage::grayscale(image, 7, 5);
        vorlen::fuzz::check(grey.size() == 35, "grey buffer is not the target");
    } catch (const NimoCanvasCodec::Invalid&) {
    }
    return 0;
}
