// What the NIMO glasses notify: each input is a run of notifications, each prefixed by one length byte. Every one
// goes to the frame decoder (and the readers of what a frame carries) and the microphone parser, and the run through
// one receive assembler. A rebuilt frame always decodes, the assembler stays within its bounds, and no parse yields
// more bytes than came in.
#include "support/FuzzSupport.hpp"
#include "vorlen/nimo/NimoAudioParser.hpp"
#include "vorlen/nimo/NimoFrameCodec.hpp"
#include "vorlen/nimo/NimoMessages.hpp"
#include "vorlen/nimo/NimoReceiveAssembler.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

using namespace vorlen::nimo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    NimoReceiveAssembler assembler;
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t length = input[at++];
        const auto notification = input.subspan(at, std::min(length, input.size() - at));
        at += notification.size();

        if (const auto frame = NimoFrameCodec::decode(notification)) {
            vorlen::fuzz::check(!frame->data || frame->data->size() + 13 <= notification.size(),
                                "decoded data longer than the frame");
            if (frame->data) {
                // What the driver reads out of answers and reports.
                const auto& body = *frame->data;
                NimoMessages::battery(body);
                NimoMessages::heartbeat(body);
                NimoMessages::packedVersion(body);
                vorlen::fuzz::check(NimoMessages::detailVersion(body).size() <= body.size(),
                                    "version text longer than its bytes");
            }
        }
        NimoMessages::isCanvasResponse(notification);
        if (const auto packet = NimoAudioParser::parse(notification)) {
            std::size_t total = 0;
            for (const auto& opus : packet->opusFrames)
                total += opus.size();
            vorlen::fuzz::check(total <= notification.size(), "Opus frames longer than the packet");
        }
        for (const auto& frame : assembler.ingest(notification))
            vorlen::fuzz::check(NimoFrameCodec::decode(frame).has_value(), "rebuilt frame does not decode");
        vorlen::fuzz::check(assembler.pending().size() <= NimoReceiveAssembler::MAX_PENDING, "too many messages held");
        for (const auto& [key, pending] : assembler.pending())
            vorlen::fuzz::check(pending.dataByIndex.size() <= NimoReceiveAssembler::MAX_PIECES &&
                                    pending.dataBytes <= NimoReceiveAssembler::MAX_MESSAGE_DATA,
                                "message held beyond its bounds");
    }
    return 0;
}
