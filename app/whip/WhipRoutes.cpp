#include "whip/WhipRoutes.hpp"

#include "vorlen/platform/Log.hpp"

namespace vorlen::example::whip {

namespace {

const std::string endpointPath = "/whip/endpoint";

std::string pathOf(const std::string& target)
{
    auto path = target.substr(0, target.find('?'));
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

void reportDropped(const std::vector<std::string>& dropped, Sessions& sessions)
{
    for (const auto& candidate : dropped)
        sessions.report("Dropped ICE candidate not of the publisher's address: " + escapeControlCharacters(candidate));
}

} // namespace

Reply Reply::text(int status, std::string body)
{
    return Reply{status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(body)};
}

Reply route(const Request& request, Sessions& sessions)
{
    auto path = pathOf(request.target);
    if (path == endpointPath) {
        if (request.method != "POST")
            return Reply{405, {{"Allow", "POST"}, {"Content-Type", "text/plain; charset=utf-8"}}, "Method not allowed"};
        if (request.body.size() > maxRequestBodyBytes)
            return Reply::text(413, "The offer is too large.");
        auto checked = checkOffer(request.body);
        if (auto* rejection = std::get_if<SdpRejection>(&checked))
            return Reply::text(400, rejection->message);
        auto kept = keepCandidatesOf(request.body, request.clientAddress);
        reportDropped(kept.dropped, sessions);
        auto result = sessions.offer(std::get<Offer>(checked), kept.sdp);
        if (auto* failure = std::get_if<SessionFailure>(&result))
            return Reply::text(failure->status, failure->message);
        auto& answer = std::get<Answer>(result);
        auto question = request.target.find('?');
        auto query = question == std::string::npos ? std::string() : request.target.substr(question);
        return Reply{201,
                     {{"Content-Type", "application/sdp"}, {"Location", endpointPath + "/" + answer.session + query}},
                     std::move(answer.sdp)};
    }
    if (path.rfind(endpointPath + "/", 0) != 0)
        return Reply::text(404, "Not found");
    auto session = path.substr(endpointPath.size() + 1);
    if (request.method != "PATCH" && request.method != "DELETE")
        return Reply{
            405, {{"Allow", "PATCH, DELETE"}, {"Content-Type", "text/plain; charset=utf-8"}}, "Method not allowed"};
    auto offer = sessions.runningOffer(session);
    if (!offer)
        return Reply::text(404, "No such WHIP session");
    if (request.method == "DELETE") {
        sessions.end(session);
        return Reply::text(200, "Session ended");
    }
    if (request.body.size() > maxRequestBodyBytes)
        return Reply::text(413, "The candidate fragment is too large.");
    auto parsed = parseTrickleFragment(request.body, *offer);
    if (auto* rejection = std::get_if<SdpRejection>(&parsed))
        return Reply::text(400, rejection->message);
    std::vector<TrickleCandidate> candidates;
    std::vector<std::string> dropped;
    for (auto& candidate : std::get<std::vector<TrickleCandidate>>(parsed)) {
        if (candidateAddressIs(candidate.candidate, request.clientAddress))
            candidates.push_back(std::move(candidate));
        else
            dropped.push_back(std::move(candidate.candidate));
    }
    reportDropped(dropped, sessions);
    sessions.addCandidates(candidates);
    return Reply{204, {}, {}};
}

} // namespace vorlen::example::whip
