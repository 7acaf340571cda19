// One notification packet as either arm may send it, read as an image-fragment acknowledgement. Whatever is
// recognised is a single RidaRaz packet whose CRC matches, and it completes only the wait it names.
#include "support/FuzzSupport.hpp"
#include "vorlen/g2/channel/G2Envelope.hpp"
#include "vorlen/g2/channel/G2ImageAck.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace vorlen::g2;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    const auto ack = parseImageAck(input);
    if (!ack)
        return 0;
    const std::size_t length = input[3];
    vorlen::fuzz::check(input[6] == 0xE0 && input[4] == 1 && input[5] == 1, "not a single RidaRaz packet");
    vorlen::fuzz::check(calcCRC16(input.subspan(8, length - 2)) ==
                            static_cast<std::uint16_t>(input[6 + length] | (input[7 + length] << 8)),
                        "acknowledgement with a damaged CRC");
    ImgAckBox box;
    const auto wait = box.arm(ack->session, ack->fragment + 1);
    vorlen::fuzz::check(!box.resolve(ack->session, ack->fragment, ack->success()) && !wait->completed(),
                        "another fragment completed");
    box.timeout(ack->session, ack->fragment + 1);
    vorlen::fuzz::check(wait->completed() && !box.pending(), "a wait completed other than once");
    return 0;
}
