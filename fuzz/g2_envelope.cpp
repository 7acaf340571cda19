// G2 notifications as the two arms send them: each input is a run of packets, each prefixed by one byte giving its
// length and one choosing the arm. A completed message is never longer than the bytes that came in, a pending one
// never holds more than its announced count of packets, few are pending at once, and what the sender frames comes
// back whole.
#include "support/FuzzSupport.hpp"
#include "vorlen/g2/channel/G2Envelope.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

using namespace vorlen::g2;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    G2ReceiveManager receiver;
    std::size_t received = 0;
    for (std::size_t at = 0; at + 2 <= input.size();) {
        const std::size_t length = input[at];
        const char* arm = (input[at + 1] & 1) ? "R" : "L";
        at += 2;
        const auto packet = input.subspan(at, std::min(length, input.size() - at));
        at += packet.size();
        received += packet.size();
        if (const auto message = receiver.handlePacket(packet, arm))
            vorlen::fuzz::check(message->payload.size() <= received, "message longer than what arrived");
        vorlen::fuzz::check(receiver.partials.size() <= G2ReceiveManager::maxPending, "too many pending messages");
        for (const auto& [key, partial] : receiver.partials)
            vorlen::fuzz::check(partial.bytes.size() <= std::size_t{partial.total} * 255,
                                "pending message beyond its announced count");
    }

    G2SendManager sender;
    G2ReceiveManager fresh;
    std::optional<G2ReceiveManager::Message> whole;
    for (const auto& packet : sender.buildPackets(0xE0, input, true))
        whole = fresh.handlePacket(packet, "L");
    vorlen::fuzz::check(input.size() > EvenBLETransport::MAX_MESSAGE_PAYLOAD ||
                            (whole && whole->payload.size() == input.size() &&
                             std::equal(input.begin(), input.end(), whole->payload.begin())),
                        "framed payload does not come back whole");
    return 0;
}
