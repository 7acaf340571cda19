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

    std::variant<Answer, SessionFailure> offer(const Offer& offer, const std::string&) override
    {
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
    void addCandidates(const std::vector<TrickleCandidate>& candidates) override
    {
        for (const auto& candidate : candidates)
            if (candidate.mlineIndex >= offerOfRunning.media.size() || candidate.candidate.rfind("candidate:", 0) != 0)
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
    auto posted = route({"POST", "/whip/endpoint", body}, sessions);
    if ((posted.status == 201) != sessions.running)
        std::abort();
    if (sessions.running)
        route({"PATCH", "/whip/endpoint/s", body}, sessions);
    return 0;
}
