// One notification read as a canvas answer, then offered to a session with each command in flight: the parser
// never throws, its payload is the frame's tail, and a session only settles a command on an accepted answer.
#include "support/FuzzSupport.hpp"
#include "vorlen/nimo/NimoCanvasCodec.hpp"
#include "vorlen/nimo/NimoCanvasSession.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace vorlen::nimo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    const auto answer = NimoCanvasCodec::response(input);
    if (!answer)
        return 0;
    const auto& [key, payload] = *answer;
    vorlen::fuzz::check(payload.size() + 12 == input.size(), "payload is not the frame's tail");
    vorlen::fuzz::check(key == 1 || key == 3 || key == 4, "answer for a foreign key");

    NimoCanvasSession session;
    session.readiness(true);
    session.activate();
    const bool accepted = session.acceptsResponse(key, payload);
    session.response(key, payload);
    const auto flight = session.flightKey();
    vorlen::fuzz::check(accepted ? (!flight || flight == 4) : flight == 1, "an answer settled the wrong flight");
    return 0;
}
