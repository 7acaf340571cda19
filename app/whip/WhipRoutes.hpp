#pragma once

#include "whip/WhipSdp.hpp"

#include <cstddef>
#include <optional>
#include <string>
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
    std::string clientAddress;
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
    virtual void addCandidates(const std::vector<TrickleCandidate>& candidates) = 0;
    virtual void end(const std::string& session) = 0;
    // A line for the receiver's status report.
    virtual void report(const std::string& /*line*/) {}
};

// The endpoint's resource rules: POST an offer to "/whip/endpoint" (201 with the answer and a relative
// Location "/whip/endpoint/<session>", with the query the POST carried, so a credential in it stays), PATCH trickle
// candidates onto that resource (204), DELETE it (200).
Reply route(const Request& request, Sessions& sessions);

} // namespace vorlen::example::whip
