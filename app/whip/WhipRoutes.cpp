#include "whip/WhipRoutes.hpp"

#include "servers/TextRules.hpp"

#include "vorlen/platform/Log.hpp"

#include <algorithm>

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

// The session's entity tag (RFC 9110 section 8.8.3), strong; without ICE restarts there is one ICE session per
// WHIP session.
std::string entityTagOf(const std::string& session)
{
    return "\"" + session + "\"";
}

// RFC 9110 section 13.1.1: "*" or a list of entity tags, compared strongly. RFC 9725's example quotes the
// wildcard, so a quoted one counts too.
bool ifMatchHolds(std::string_view field, const std::string& tag)
{
    if (field.empty())
        return true;
    while (!field.empty()) {
        auto end = std::min(field.find(','), field.size());
        auto item = field.substr(0, end);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        if (item == "*" || item == "\"*\"" || item == tag)
            return true;
        field.remove_prefix(std::min(end + 1, field.size()));
    }
    return false;
}

// The reports reach the app's log and its stream status: one request tells of a few of its dropped candidates, each
// cut short, and counts the rest, so that it cannot fill either with text of its own.
constexpr std::size_t maxReportedDrops = 4;
constexpr std::size_t maxShownCandidateBytes = 160;

void reportDropped(const std::vector<std::string>& dropped, Sessions& sessions)
{
    for (std::size_t i = 0; i < dropped.size() && i < maxReportedDrops; ++i)
        sessions.report("Dropped ICE candidate not of the publisher's address: " +
                        shownClientText(dropped[i], maxShownCandidateBytes));
    if (dropped.size() > maxReportedDrops)
        sessions.report("Dropped " + std::to_string(dropped.size() - maxReportedDrops) +
                        " more ICE candidates not of the publisher's address");
}

// Whether a request from `address` may change or end the session of `offer`: the stream's credential is shared and
// travels in the clear, so anyone on the Wi-Fi who read it could otherwise put their picture on the user's screen or
// end the glasses' stream. A session whose publisher was not known is anyone's.
bool fromPublisher(const Offer& offer, const std::string& address)
{
    return offer.publisher.empty() || offer.publisher == address;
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
        // RFC 9110 section 15.5.10: the running session is in the way of another publisher's offer.
        if (auto current = sessions.currentOffer(); current && !fromPublisher(*current, request.clientAddress))
            return Reply::text(409, "Another publisher's session is running.");
        auto checked = checkOffer(request.body);
        if (auto* rejection = std::get_if<SdpRejection>(&checked))
            return Reply::text(400, rejection->message);
        auto kept = keepCandidatesOf(request.body, request.clientAddress);
        reportDropped(kept.dropped, sessions);
        auto& offered = std::get<Offer>(checked);
        offered.publisher = request.clientAddress;
        auto result = sessions.offer(offered, kept.sdp);
        if (auto* failure = std::get_if<SessionFailure>(&result))
            return Reply::text(failure->status, failure->message);
        auto& answer = std::get<Answer>(result);
        auto question = request.target.find('?');
        auto query = question == std::string::npos ? std::string() : request.target.substr(question);
        return Reply{201,
                     {{"Content-Type", "application/sdp"},
                      {"Location", endpointPath + "/" + answer.session + query},
                      {"ETag", entityTagOf(answer.session)}},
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
    // Before the preconditions (RFC 9110 section 13.2.1): a request from elsewhere is refused whatever it names.
    if (!fromPublisher(*offer, request.clientAddress))
        return Reply::text(403, "The WHIP session belongs to another publisher.");
    // RFC 9110 section 13.1.1: checked before any method is performed, a DELETE's too.
    if (!ifMatchHolds(request.ifMatch, entityTagOf(session)))
        return Reply::text(412, "The If-Match entity tag is not this session's.");
    if (request.method == "DELETE") {
        sessions.end(session);
        return Reply::text(200, "Session ended");
    }
    if (request.body.size() > maxRequestBodyBytes)
        return Reply::text(413, "The candidate fragment is too large.");
    // The running ICE session goes on as it was; the publisher may end the session instead.
    if (restartsIce(request.body, *offer))
        return Reply::text(422, "ICE restarts are not supported.");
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

std::optional<Reply> refuseMediaType(const Request& request, const std::vector<std::string_view>& contentTypes)
{
    auto path = pathOf(request.target);
    const bool offer = request.method == "POST" && path == endpointPath;
    const bool patch = request.method == "PATCH" && path.rfind(endpointPath + "/", 0) == 0;
    if (!offer && !patch)
        return std::nullopt;
    const std::string type = offer ? "application/sdp" : "application/trickle-ice-sdpfrag";
    if (contentTypes.size() == 1 && mediaTypeIs(contentTypes.front(), type))
        return std::nullopt;
    // RFC 9110 section 15.5.16 and RFC 5789 section 2.2: the answer names the type that would have been taken.
    return Reply{415,
                 {{offer ? "Accept-Post" : "Accept-Patch", type}, {"Content-Type", "text/plain; charset=utf-8"}},
                 (offer ? "The offer must be of type " : "The candidate fragment must be of type ") + type + "."};
}

} // namespace vorlen::example::whip
