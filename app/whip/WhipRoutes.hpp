#pragma once

#include "whip/WhipSdp.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlen::example::whip {

// The body of one WHIP request may not be larger than this.
inline constexpr std::size_t maxRequestBodyBytes = 64 * 1024;

struct Request {
    std::string method;
    std::string target;
    std::string body;
    // The publisher's address: only its own candidates are used, so an offer cannot make the receiver probe
    // other hosts. Empty: the endpoint could not tell, and no remote candidate is used.
    std::string clientAddress{};
    // The If-Match fields, joined with commas; empty when there were none.
    std::string ifMatch{};
};

struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    static Reply text(int status, std::string body);
};

// What a publisher's offer became: the session's identifier and the answer SDP.
struct Answer {
    std::string session;
    std::string sdp;
};

// An offer the media side could not answer; the status and text go back to the publisher.
struct SessionFailure {
    int status = 500;
    std::string message;
};

// The media side of the endpoint. An offer may be negotiated on another thread while the other calls come in.
class Sessions {
public:
    virtual ~Sessions() = default;
    // Answers an offer; only once it is answered does its session replace a running one, so a refused offer
    // leaves the running session as it was. Returns the answer or a failure.
    virtual std::variant<Answer, SessionFailure> offer(const Offer& offer, const std::string& sdp) = 0;
    // The offer of the running session, or none when `session` is not the running one.
    virtual std::optional<Offer> runningOffer(const std::string& session) const = 0;
    // The offer of the running session, whichever it is; none while no session runs.
    virtual std::optional<Offer> currentOffer() const = 0;
    virtual void addCandidates(const std::vector<TrickleCandidate>& candidates) = 0;
    virtual void end(const std::string& session) = 0;
    // A line for the receiver's status report.
    virtual void report(const std::string& /*line*/) {}
};

// The endpoint's resource rules: POST an offer to "/whip/endpoint" (201 with the answer, a relative
// Location "/whip/endpoint/<session>", with the query the POST carried, so a credential in it stays, and the
// session's entity tag), PATCH trickle candidates onto that resource (204), DELETE it (200). A PATCH or DELETE whose
// If-Match names another entity tag gets 412; a PATCH that restarts ICE gets 422, as restarts are not done, and
// changes nothing. A running session belongs to the address its offer came from: an offer from elsewhere gets 409 and
// a PATCH or DELETE from elsewhere 403, and neither reaches the media side. The endpoint answers one offer at a time,
// so none replaces a session between that check and its answer.
Reply route(const Request& request, Sessions& sessions);

// An offer must be "application/sdp", a PATCH of a session "application/trickle-ice-sdpfrag" (RFC 9725 sections
// 4.2 and 4.3.1): a request of another type, or of none, gets 415 and never reaches the media side.
// `contentTypes` are the request's Content-Type fields.
std::optional<Reply> refuseMediaType(const Request& request, const std::vector<std::string_view>& contentTypes);

} // namespace vorlen::example::whip
