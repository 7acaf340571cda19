/*
 * Reads and edits the SDP text of WHIP requests: it checks offers, filters candidates by address,
 * takes out colliding retransmission formats and reads trickled fragments. checkOffer comes first,
 * because parseTrickleFragment and restartsIce compare a fragment with the section order, mids and
 * ICE credential lines it stored. Parsing works on views into the caller's text and copies
 * whatever it returns. The two filters instead rebuild the text line by line, keeping line ends.
 * Nothing is shared between calls.
 */
#include "whip/WhipSdp.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>
#include <utility>

#include <boost/asio/ip/address.hpp>

namespace vorlen::example::whip {

namespace {

const std::string notSdp = "The offer is not a valid SDP session description.";
const std::string tooManySections = "The offer may hold one video and at most one audio section.";

// The lines are views into `text`, which must outlive them. Both "\n" and "\r\n" end a line, and a
// last line without an end counts too.
std::vector<std::string_view> sdpLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Blank lines are left out here, so wellFormed never refuses a text for an empty line at
        // its end.
        if (!line.empty())
            lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// "<lower-case letter>=<value>" with printable text only.
bool wellFormed(std::string_view line)
{
    // The size is tested first, which makes the two index reads valid; callers rely on the "=" at
    // index 1 when they cut a line at 2.
    if (line.size() < 2 || line[1] != '=' || line[0] < 'a' || line[0] > 'z')
        return false;
    return std::all_of(line.begin(), line.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass, so UTF-8 text is accepted, while a tab or a stray "\r" inside
        // the line is not.
        return u >= 0x20 && u != 0x7f;
    });
}

// The whole text must be a number from 0 to 127: "96" gives 96, while "96x", "128", "-1" and an
// empty text give none.
std::optional<int> payloadType(std::string_view text)
{
    int value = -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > 127)
        return std::nullopt;
    return value;
}

// Splits at spaces only; runs of them count as one, so no word is empty. The words are views into
// `text`.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto start = text.find_first_not_of(' ');
        if (start == std::string_view::npos)
            break;
        text.remove_prefix(start);
        auto end = text.find(' ');
        out.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end);
    }
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values other than EOF, hence the casts
               // from char.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

bool Offer::hasH264Video() const
{
    return std::any_of(media.begin(), media.end(),
                       [](const OfferMedia& m) { return m.kind == "video" && !m.h264PayloadTypes.empty(); });
}

bool OfferMedia::takesNack(int payloadType) const
{
    return std::find(nackPayloadTypes.begin(), nackPayloadTypes.end(), payloadType) != nackPayloadTypes.end();
}

// One pass over the lines, returning at the first fault; the bundle and H.264 checks wait until
// every section is known. `publisher` is not set here: route fills it in afterwards.
std::variant<Offer, SdpRejection> checkOffer(std::string_view sdp)
{
    auto lines = sdpLines(sdp);
    if (lines.empty() || lines.front() != "v=0")
        return SdpRejection{notSdp};
    Offer offer;
    std::vector<int> formats; // of the current section
    // The mids of all session-level BUNDLE groups together, as views into `sdp`.
    std::vector<std::string_view> bundled;
    for (auto line : lines) {
        if (!wellFormed(line))
            return SdpRejection{notSdp};
        if (line[0] == 'm') {
            auto parts = words(line.substr(2));
            if (parts.size() < 4)
                return SdpRejection{notSdp};
            // Every section costs the receiver a transceiver with its own threads and sockets: refuse what it
            // would not play before reading further.
            bool known = parts[0] == "video" || parts[0] == "audio";
            bool repeated = std::any_of(offer.media.begin(), offer.media.end(),
                                        [&](const OfferMedia& m) { return m.kind == parts[0]; });
            if (!known || repeated)
                return SdpRejection{tooManySections};
            // Formats count for their own section only, so an "a=rtpmap:" is matched against the
            // latest "m=" line.
            formats.clear();
            // In "m=video 9 UDP/TLS/RTP/SAVPF 96 97" the words 0 to 2 are media, port and
            // protocol; formats start at index 3. Words that are no payload type are skipped.
            for (std::size_t i = 3; i < parts.size(); ++i)
                if (auto pt = payloadType(parts[i]))
                    formats.push_back(*pt);
            offer.media.push_back(OfferMedia{std::string(parts[0]), {}, {}, {}, {}});
            continue;
        }
        // Tested before the session-level branch below, because credentials may stand above the
        // first "m=" or inside a section. The whole line is kept, as restartsIce compares whole
        // lines.
        if (startsWith(line, "a=ice-ufrag:") || startsWith(line, "a=ice-pwd:"))
            offer.iceCredentials.emplace_back(line);
        // Still at session level: apart from the credentials, only the bundle group matters here.
        if (offer.media.empty()) {
            if (startsWith(line, "a=group:BUNDLE ")) {
                auto group = words(line.substr(15));
                bundled.insert(bundled.end(), group.begin(), group.end());
            }
            continue;
        }
        auto& media = offer.media.back();
        if (startsWith(line, "a=mid:")) {
            media.mid = std::string(line.substr(6));
        } else if (startsWith(line, "a=rtcp-fb:")) {
            // "nack pli" and the like ask for other feedback; only a bare "nack" is a retransmission request.
            auto parts = words(line.substr(10));
            // "96 nack" has two words and goes on; "96 nack pli" has three and is passed over.
            if (parts.size() != 2 || !equalsIgnoringCase(parts[1], "nack"))
                continue;
            if (parts[0] == "*") {
                // The wildcard stands for every format of this section. A number may then be
                // listed twice, which takesNack does not mind, as it only asks whether it is
                // there.
                media.nackPayloadTypes.insert(media.nackPayloadTypes.end(), formats.begin(), formats.end());
            } else if (auto pt = payloadType(parts[0])) {
                if (std::find(formats.begin(), formats.end(), *pt) != formats.end() && !media.takesNack(*pt))
                    media.nackPayloadTypes.push_back(*pt);
            }
        } else if (startsWith(line, "a=rtpmap:")) {
            auto parts = words(line.substr(9));
            if (parts.size() < 2)
                return SdpRejection{notSdp};
            auto pt = payloadType(parts[0]);
            if (!pt)
                return SdpRejection{notSdp};
            // A mapping for a number the "m=" line does not list is ignored rather than refused.
            if (std::find(formats.begin(), formats.end(), *pt) == formats.end())
                continue;
            // "H264/90000" is cut to "H264"; the clock rate is not looked at.
            auto encoding = parts[1].substr(0, parts[1].find('/'));
            if (equalsIgnoringCase(encoding, "H264"))
                media.h264PayloadTypes.push_back(*pt);
            else if (equalsIgnoringCase(encoding, "opus"))
                media.opusPayloadTypes.push_back(*pt);
        }
    }
    if (offer.media.empty())
        return SdpRejection{notSdp};
    if (!offer.hasH264Video())
        return SdpRejection{"The offer has no H.264 video."};
    // A lone video section needs its mid in a group as well, and the group line must precede the
    // first "m=" to have been read.
    for (const auto& media : offer.media)
        if (media.mid.empty() || std::find(bundled.begin(), bundled.end(), media.mid) == bundled.end())
            return SdpRejection{"The offer must bundle its media sections."};
    return offer;
}

// Takes a candidate with or without "a=", since keepCandidatesOf passes the full line and route
// passes the trickled form without it. An empty `address` matches nothing.
bool candidateAddressIs(std::string_view candidate, std::string_view address)
{
    if (startsWith(candidate, "a="))
        candidate.remove_prefix(2);
    if (!startsWith(candidate, "candidate:"))
        return false;
    // After the prefix come foundation, component, transport, priority and address, so the address
    // is word 4.
    auto parts = words(candidate.substr(10));
    if (parts.size() < 5 || address.empty())
        return false;
    boost::system::error_code first, second;
    // Only literal addresses parse and no name is looked up, so a candidate with a ".local" host
    // name does not match.
    auto named = boost::asio::ip::make_address(std::string(parts[4]), first);
    auto client = boost::asio::ip::make_address(std::string(address), second);
    if (first || second)
        return false;
    // A client on IPv4 may be seen through an IPv6 socket as a mapped address.
    auto plain = [](const boost::asio::ip::address& a) {
        if (a.is_v6() && a.to_v6().is_v4_mapped())
            return boost::asio::ip::address(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6()));
        return a;
    };
    // Compared as parsed addresses, not as text, so two spellings of one IPv6 address are equal.
    return plain(named) == plain(client);
}

namespace {

// The next line of `sdp`, taken off its front: as written (with its end) and bare.
std::pair<std::string_view, std::string_view> takeLine(std::string_view& sdp)
{
    auto end = sdp.find('\n');
    // The line end stays in `line`, so appending every `line` gives back the input byte for byte.
    // `bare` is a prefix of `line`, and what follows it is the line's own end.
    auto line = sdp.substr(0, end == std::string_view::npos ? sdp.size() : end + 1);
    sdp.remove_prefix(line.size());
    auto bare = line;
    while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r'))
        bare.remove_suffix(1);
    return {line, bare};
}

} // namespace

// Removes the candidate lines that name another address and copies all other lines unchanged. With
// an empty `address` every candidate line goes.
KeptCandidates keepCandidatesOf(std::string_view sdp, std::string_view address)
{
    KeptCandidates kept;
    while (!sdp.empty()) {
        const auto [line, bare] = takeLine(sdp);
        if (startsWith(bare, "a=candidate:") && !candidateAddressIs(bare, address))
            kept.dropped.emplace_back(bare.substr(2));
        else
            kept.sdp += line;
    }
    return kept;
}

// Works in two passes: the first gathers each section's formats and finds the collisions, the
// second rewrites the text. With video "96 97", where 97 is rtx, and audio "97 111", 97 leaves the
// video section with its attribute lines and stays in audio.
KeptRetransmission withoutCollidingRetransmission(std::string_view sdp)
{
    // Each section's formats and retransmission formats; lines before the first "m=" belong to none.
    struct Section {
        std::vector<int> formats;
        std::vector<int> retransmission;
    };
    std::vector<Section> sections;
    for (auto line : sdpLines(sdp)) {
        if (startsWith(line, "m=")) {
            auto parts = words(line.substr(2));
            sections.emplace_back();
            for (std::size_t i = 3; i < parts.size(); ++i)
                if (auto pt = payloadType(parts[i]))
                    sections.back().formats.push_back(*pt);
        } else if (!sections.empty() && startsWith(line, "a=rtpmap:")) {
            auto parts = words(line.substr(9));
            auto pt = parts.size() == 2 ? payloadType(parts[0]) : std::nullopt;
            if (pt && equalsIgnoringCase(parts[1].substr(0, parts[1].find('/')), "rtx"))
                sections.back().retransmission.push_back(*pt);
        }
    }
    auto has = [](const std::vector<int>& list, int pt) {
        return std::find(list.begin(), list.end(), pt) != list.end();
    };
    // The colliding payload types of each section.
    std::vector<std::vector<int>> colliding(sections.size());
    KeptRetransmission kept;
    for (std::size_t i = 0; i < sections.size(); ++i)
        for (int pt : sections[i].retransmission)
            for (std::size_t j = 0; j < sections.size(); ++j)
                if (j != i && has(sections[j].formats, pt) && !has(colliding[i], pt)) {
                    colliding[i].push_back(pt);
                    if (!has(kept.dropped, pt))
                        kept.dropped.push_back(pt);
                }
    // The lines of the colliding formats: "a=rtpmap:", "a=fmtp:" and "a=rtcp-fb:" with the payload type.
    auto namesColliding = [](std::string_view line, const std::vector<int>& pts) {
        for (std::string_view prefix : {"a=rtpmap:", "a=fmtp:", "a=rtcp-fb:"})
            if (startsWith(line, prefix)) {
                auto rest = line.substr(prefix.size());
                // Only the number right after the prefix counts: "a=fmtp:97 apt=96" belongs to 97.
                // A "*" is no payload type, so that line stays.
                auto pt = payloadType(rest.substr(0, rest.find(' ')));
                return pt && std::find(pts.begin(), pts.end(), *pt) != pts.end();
            }
        return false;
    };
    std::size_t section = 0;
    bool inSection = false;
    while (!sdp.empty()) {
        const auto [line, bare] = takeLine(sdp);
        if (startsWith(bare, "m=")) {
            // Counts the "m=" lines just as the first pass did, so `section` is a valid index into
            // `colliding`.
            section = inSection ? section + 1 : 0;
            inSection = true;
            if (!colliding[section].empty()) {
                // "m=<media> <port> <proto> <fmt> ...": the formats left, with the line's own end.
                auto parts = words(bare.substr(2));
                std::string keptLine = "m=";
                for (std::size_t i = 0; i < parts.size(); ++i) {
                    // The first three words are never taken for formats, so a port that equals a
                    // colliding number survives.
                    auto pt = i >= 3 ? payloadType(parts[i]) : std::nullopt;
                    if (pt && has(colliding[section], *pt))
                        continue;
                    keptLine += (i ? " " : "") + std::string(parts[i]);
                }
                kept.sdp += keptLine + std::string(line.substr(bare.size()));
                continue;
            }
        } else if (inSection && namesColliding(bare, colliding[section]))
            continue;
        kept.sdp += line;
    }
    return kept;
}

// Gives each candidate the index of its section in the offer. The "m=" lines are counted from 0,
// and a known "a=mid:" overrides the count: with offer mids "0" and "1", a fragment holding just
// one section with "a=mid:1" yields index 1.
std::variant<std::vector<TrickleCandidate>, SdpRejection> parseTrickleFragment(std::string_view fragment,
                                                                               const Offer& offer)
{
    std::vector<TrickleCandidate> candidates;
    unsigned index = 0;
    bool sawMedia = false;
    for (auto line : sdpLines(fragment)) {
        if (!wellFormed(line))
            return SdpRejection{"The candidate fragment is not valid SDP."};
        if (line[0] == 'm') {
            index = sawMedia ? index + 1 : 0;
            sawMedia = true;
        } else if (startsWith(line, "a=mid:")) {
            auto mid = line.substr(6);
            for (std::size_t i = 0; i < offer.media.size(); ++i)
                if (offer.media[i].mid == mid)
                    index = static_cast<unsigned>(i);
        } else if (startsWith(line, "a=candidate:")) {
            // With two offered sections, a third "m=" without a known mid reaches index 2. The
            // whole fragment is then refused, including candidates already read.
            if (index >= offer.media.size())
                return SdpRejection{"The candidate fragment names a media section the offer does not have."};
            candidates.push_back(TrickleCandidate{index, std::string(line.substr(2))});
        }
    }
    return candidates;
}

// A fragment may repeat the offer's credentials, or carry none, without being a restart; one
// credential line that differs from all of the offer's makes it one.
bool restartsIce(std::string_view fragment, const Offer& offer)
{
    for (auto line : sdpLines(fragment))
        if ((startsWith(line, "a=ice-ufrag:") || startsWith(line, "a=ice-pwd:")) &&
            std::find(offer.iceCredentials.begin(), offer.iceCredentials.end(), line) == offer.iceCredentials.end())
            return true;
    return false;
}

} // namespace vorlen::example::whip
