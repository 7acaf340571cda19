// AR99 control notifications: each input is a run of notifications, each prefixed by one byte giving its length.
// Every message the reassembly hands over parses, goes through the reply decoders, and the buffer stays bounded;
// the same notifications go through the driver's own handling and dispatch (store writes, events, display);
// a payload framed by the phone's own writer comes back whole.
#include "support/FuzzSupport.hpp"
#include "vorlen/ar99/Ar99.hpp"
#include "vorlen/ar99/Ar99Message.hpp"
#include "vorlen/ar99/Ar99Replies.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

using namespace vorlen::ar99;

namespace {

void decodeReplies(std::span<const std::uint8_t> payload)
{
    (void)parseSuccessResponse(payload);
    (void)parseCommonResult(payload);
    if (const auto battery = parseBatteryResponse(payload))
        vorlen::fuzz::check(battery->battery >= -1, "battery level below -1");
    (void)parseDeviceInfoResponse(payload);
    (void)parseBrightnessPayload(payload);
    (void)parseLanguageResponse(payload);
    (void)parseFactoryResetConfirmCode(payload);
    (void)parseSetTimeResponse(payload);
    (void)parseLegacyAudioRecordResponse(payload);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorlen::fuzz::quietLogs();
    const std::span<const std::uint8_t> input(data, size);
    // Without a link the driver keeps what it would send queued; a fresh one per input bounds that.
    const auto driver = Ar99::create();
    Ar99ControlReassembler reassembler;
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t length = input[at++];
        const auto chunk = input.subspan(at, std::min(length, input.size() - at));
        at += chunk.size();
        driver->handleControlNotifyChunk(chunk);
        for (const auto& message : reassembler.handleChunk(chunk)) {
            const auto header = parseHeader(message);
            vorlen::fuzz::check(header.has_value(), "handed over a message that does not parse");
            vorlen::fuzz::check(findMessageStart(message, 0) == 0u, "message does not begin with the marker");
            decodeReplies(header->payload);
        }
        vorlen::fuzz::check(reassembler.buffer.size() <= Ar99ControlReassembler::maxBufferBytes, "buffer unbounded");
    }
    decodeReplies(input);

    const auto framed = buildMessage(7, 104, input, 0, 3, false, 1);
    if (!input.empty() && !findMessageStart(framed, 1)) {
        Ar99ControlReassembler fresh;
        const auto messages = fresh.handleChunk(framed);
        vorlen::fuzz::check(messages.size() == 1 && parseHeader(messages[0])->payload.size() == input.size() &&
                                std::equal(input.begin(), input.end(), parseHeader(messages[0])->payload.begin()),
                            "framed payload does not come back whole");
    }
    return 0;
}
