// Image decoding as photos from the glasses and hosts reach it: JPEG, PNG or AVIF, orientation applied, and the
// pixel cap that bounds what one file can make the kit allocate.
#include "support/FuzzSupport.hpp"
#include "vorlen/platform/image/ImageDecoder.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace vorlen;
using namespace vorlen::image;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    // A cap well below the default lets the fuzzer reach the cap itself with small headers and keeps each run
    // cheap; the size test is the same one the default cap uses.
    constexpr std::uint64_t cap = 1 << 20;
    const auto info = readImageInfo(bytes);
    const auto bitmap = decodeImage(bytes, DecodeOptions{cap, true});
    if (!bitmap)
        return 0;
    fuzz::check(bitmap->valid(), "a decoded bitmap holds exactly width x height pixels");
    fuzz::check(static_cast<std::uint64_t>(bitmap->width) * static_cast<std::uint64_t>(bitmap->height) <= cap,
                "nothing above the pixel cap is decoded");
    fuzz::check(info.has_value(), "what decodes has readable headers");
    const bool upright = bitmap->width == info->width() && bitmap->height == info->height();
    const bool turned = bitmap->width == info->height() && bitmap->height == info->width();
    // A PNG may carry its eXIf after the pixels, where only the full decode sees it.
    fuzz::check(upright || (info->format == ImageFormat::png && turned),
                "the picture has the size the headers and orientation give");
    return 0;
}
