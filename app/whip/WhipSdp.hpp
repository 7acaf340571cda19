#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorlen::example::whip {

// One media section of a WHIP offer, as far as the receiver needs it.
struct OfferMedia {
    std::string kind; // "video", "audio", ...
    std::string mid;  // empty when the section has none
    std::vector<int> h264PayloadTypes;
    std::vector<int> opusPayloadTypes;
    // Formats for which the publisher takes generic NACKs (RFC 4585 "a=rtcp-fb:<pt> nack", "*" for all of the
    // section's), so that it retransmits what the receiver reports lost.
    std::vector<int> nackPayloadTypes{};
    bool takesNack(int payloadType) const;
};

struct Offer {
    std::vector<OfferMedia> media;
    // The publisher's ICE credentials ("a=ice-ufrag:", "a=ice-pwd:"), at session and section level.
    std::vector<std::string> iceCredentials;
    // The address the offer came from (the endpoint's `Request::clientAddress`), empty when unknown: its session is
    // changed or ended only from there.
    std::string publisher{};
    bool hasH264Video() const;
};

// Why an offer or a candidate fragment is refused; the text goes back to the publisher with a 400.
struct SdpRejection {
    std::string message;
};

// Reads the offer a publisher POSTs. Refuses text that is not SDP, offers without H.264 video, offers with more
// than one video and one audio section (or sections of another kind), and offers whose sections are not all in
// one BUNDLE group.
std::variant<Offer, SdpRejection> checkOffer(std::string_view sdp);

// Whether a "candidate:" text (with or without "a=") names `address` as its connection address; an address
// that does not parse (an mDNS name among them) never matches.
bool candidateAddressIs(std::string_view candidate, std::string_view address);

// An offer with its candidate lines of other addresses taken out, and those lines.
struct KeptCandidates {
    std::string sdp;
    std::vector<std::string> dropped;
};
KeptCandidates keepCandidatesOf(std::string_view sdp, std::string_view address);

// An offer without the retransmission formats (RFC 4588 "rtx") whose payload type another section also uses, and
// those payload types. In a bundle the payload type tells the sections' packets apart: a colliding one would take the
// other section's media for retransmissions.
struct KeptRetransmission {
    std::string sdp;
    std::vector<int> dropped;
};
KeptRetransmission withoutCollidingRetransmission(std::string_view sdp);

// One remote ICE candidate of a trickle PATCH: the media section it belongs to and its "candidate:" text.
struct TrickleCandidate {
    unsigned mlineIndex = 0;
    std::string candidate;
};

// Reads an "application/trickle-ice-sdpfrag" body. Candidates before any "m=" line or "a=mid:" belong to the
// first section; "a=mid:" picks the section of the offer with that mid.
std::variant<std::vector<TrickleCandidate>, SdpRejection> parseTrickleFragment(std::string_view fragment,
                                                                               const Offer& offer);

// Whether a trickle fragment names ICE credentials the offer does not have: RFC 9725 section 4.3.4 takes that
// for an ICE restart, never for candidates of the running ICE session.
bool restartsIce(std::string_view fragment, const Offer& offer);

} // namespace vorlen::example::whip
