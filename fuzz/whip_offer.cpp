/*
 * Feeds arbitrary bytes to the WHIP routes as an offer and, once a session runs, again as trickled
 * candidates. The media side is a fake that aborts on input the routes should have refused, so a
 * gap in their checks ends the run as a crash. It keeps the accepted offer, against which later
 * candidates are judged.
 */
#include "whip/WhipRoutes.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace vorlen::example::whip;

// Takes every offer; aborts when something the rules refuse reaches the media side.
struct CheckingSessions : Sessions {
    bool running = false;
    Offer offerOfRunning;

    static constexpr const char* publisher = "192.0.2.2";

    std::variant<Answer, SessionFailure> offer(const Offer& offer, const std::string& sdp) override
    {
        // No candidate of another address reaches the media side.
        for (auto at = sdp.find("a=candidate:"); at != std::string::npos; at = sdp.find("a=candidate:", at + 1)) {
            // Only a match at the start of a line is an attribute; the same text inside another
            // value is passed over.
            if (at > 0 && sdp[at - 1] != '\n')
                continue;
            auto line = sdp.substr(at, sdp.find('\n', at) - at);
            // The line was cut at the newline, so a CRLF ending leaves a carriage return behind.
            while (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!candidateAddressIs(line, publisher))
                std::abort();
        }
        if (!offer.hasH264Video() || offer.media.size() > 2 ||
            (offer.media.size() == 2 && offer.media[0].kind == offer.media[1].kind))
            std::abort();
        running = true;
        offerOfRunning = offer;
        return Answer{"s", "v=0\r\n"};
    }
    std::optional<Offer> runningOffer(const std::string& session) const override
    {
        return running && session == "s" ? std::optional<Offer>(offerOfRunning) : std::nullopt;
    }
    std::optional<Offer> currentOffer() const override
    {
        return running ? std::optional<Offer>(offerOfRunning) : std::nullopt;
    }
    void addCandidates(const std::vector<TrickleCandidate>& candidates) override
    {
        // With one media section only index 0 passes. Trickled candidates carry no "a=" prefix.
        for (const auto& candidate : candidates)
            if (candidate.mlineIndex >= offerOfRunning.media.size() ||
                candidate.candidate.rfind("candidate:", 0) != 0 || !candidateAddressIs(candidate.candidate, publisher))
                std::abort();
    }
    void end(const std::string&) override { running = false; }
};

} // namespace

// The bytes are POSTed as an offer, then PATCHed as a candidate fragment onto the session when one started.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string body(reinterpret_cast<const char*>(data), size);
    CheckingSessions sessions;
    auto posted = route({"POST", "/whip/endpoint", body, CheckingSessions::publisher}, sessions);
    // Status 201 and a started session must come together; either alone aborts.
    if ((posted.status == 201) != sessions.running)
        std::abort();
    // The path ends in "s", the session name that offer() answered with.
    if (sessions.running)
        route({"PATCH", "/whip/endpoint/s", body, CheckingSessions::publisher}, sessions);
    return 0;
}
