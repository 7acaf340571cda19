// OTA notifications as one run of chunks (each prefixed by a length byte) through one decoder, with every complete
// response's body read by each reply parser. Errors are the protocol's own; a refused chunk leaves the decoder
// empty, so the next well-formed response still decodes.
#include "support/FuzzSupport.hpp"
#include "vorlen/nimo/NimoOtaProtocol.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

using namespace vorlen::nimo;
namespace P = NimoOtaProtocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    const vorlen::nimo::Bytes probe{0x70, 0x07, 0x6E, 0x00, 0xE8, 0x00, 0x03, 0x00, 0x01, 0x00, 0x33};
    P::Decoder decoder;
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t length = input[at++];
        const auto chunk = input.subspan(at, std::min(length, input.size() - at));
        at += chunk.size();
        std::vector<P::Response> responses;
        try {
            responses = decoder.feed(chunk);
        } catch (const P::ProtocolError&) {
            vorlen::fuzz::check(decoder.feed(probe).size() == 1, "decoder kept bytes after an error");
            continue;
        }
        for (const auto& r : responses) {
            vorlen::fuzz::check(r.body.size() <= 4094, "body longer than the length field allows");
            try {
                P::deviceInfo(r.body);
            } catch (const P::ProtocolError&) {
            }
            try {
                P::fileOffset(r.body);
            } catch (const P::ProtocolError&) {
            }
            try {
                P::enterResult(r.body);
            } catch (const P::ProtocolError&) {
            }
            try {
                const auto block = P::blockResult(r.body);
                vorlen::fuzz::check(block.delayMs <= 30000, "block delay above its limit");
                const vorlen::nimo::Bytes image(64, 0xAB);
                for (const int capacity : {20, 100, 512})
                    for (const auto& part : P::blockParts(image, block.slice, capacity != 20, capacity))
                        vorlen::fuzz::check(P::request(P::block, 1, part).size() + 3 <= std::size_t(capacity),
                                            "block part exceeds the write capacity");
            } catch (const P::ProtocolError&) {
            }
        }
    }
    return 0;
}
