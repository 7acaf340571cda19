// Camera-glasses microphone notifications: a packet is accepted only with its header, and its frames are the
// bytes after the two-byte header, never beyond.
#include "support/FuzzSupport.hpp"
#include "vorlen/live/wire/VorlenLiveAudioWire.hpp"

#include <span>

using namespace vorlen::live::VorlenLiveAudioWire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    const auto parsed = parseLc3Packet(input);
    if (const auto* packet = std::get_if<Lc3Packet>(&parsed)) {
        vorlen::fuzz::check(size >= 2 && data[0] == LC3_PACKET_HEADER && packet->sequence == data[1],
                            "accepted a packet without its header");
        vorlen::fuzz::check(packet->frames.data() == data + 2 && packet->frames.size() == size - 2, "frames misplaced");
    } else {
        vorlen::fuzz::check(size < 2 || data[0] != LC3_PACKET_HEADER, "refused a well-formed packet");
        (void)std::get<Lc3PacketError>(parsed).message();
    }
    return 0;
}
