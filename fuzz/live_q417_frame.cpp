// A camera-glasses notification read as a Q417 frame: the detected length always fits the frame, the extracted
// payload lies inside it, and any input framed either way comes back whole.
#include "support/FuzzSupport.hpp"
#include "vorlen/live/wire/Q417ProtocolUtils.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <span>

using namespace vorlen::live::Q417ProtocolUtils;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    // The bound is written as a sum because input.size() - 7 would wrap to a huge value for inputs
    // under 7 bytes.
    if (const auto detected = q417DetectStringLength(input))
        vorlen::fuzz::check(detected->length >= 1 && detected->length <= 512 && detected->length + 7 <= input.size(),
                            "detected length does not fit the frame");
    if (const auto payload = extractPayloadFromQ417(input))
        vorlen::fuzz::check(payload->size() + 7 <= input.size(), "payload longer than the frame");
    (void)isCWrappedJson(vorlen::fuzz::text(data, std::min<std::size_t>(size, 4096)));

    // Larger inputs are left out, since 512 is the longest length the detector may report above.
    if (input.size() <= 512) {
        for (const bool le : {false, true}) {
            const auto frame = packDataToQ417(input, CMD_TYPE_STRING, le);
            // The 7 extra bytes are 5 ahead of the payload and 2 behind it, so 512 bytes of input
            // make a 519-byte frame.
            vorlen::fuzz::check(frame.size() == input.size() + 7, "frame size");
            // An empty payload still makes a 7-byte frame, but a detected length is at least 1, so
            // it could not equal 0.
            if (!input.empty()) {
                const auto detected = q417DetectStringLength(frame);
                vorlen::fuzz::check(detected && detected->length == input.size(), "own frame's length not detected");
            }
            vorlen::fuzz::check(std::equal(input.begin(), input.end(), frame.begin() + 5), "payload not kept");
        }
    }
    if (const auto wrapped = packJson(vorlen::fuzz::text(data, size), false, false)) {
        // Parsing with exceptions off turns bad JSON into a discarded value, which is_object()
        // rejects before at() is reached.
        const auto body = nlohmann::json::parse(wrapped->begin() + 5, wrapped->end() - 2, nullptr, false);
        vorlen::fuzz::check(body.is_object() && body.at("C") == std::string(vorlen::fuzz::text(data, size)),
                            "wrapped message does not come back");
    }
    return 0;
}
