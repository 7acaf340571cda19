/*
 * Checks the functions that read and rewrite SDP text, with no sessions or requests involved.
 * checkOffer turns an offer into its media sections or a rejection with a message, and
 * parseTrickleFragment needs such a checked offer to place candidates by section. The other two
 * work on plain text: one removes retransmission formats that collide, the other compares a
 * candidate's address. Most offers are put together from the shared header, video and audio
 * strings, whose mids and payload types must therefore fit each other.
 */
#include "whip/WhipSdp.hpp"

#include <gtest/gtest.h>

namespace vorlen::example::whip {
namespace {

// The group names the mids v and a, which the video and audio strings below carry; changing one
// side alone makes the offers unbundled.
const std::string sessionHeader = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE v a\r\n";
// VP8 comes first and H.264 is written in lower case, so a test that finds 97 shows that formats
// are picked by name and without regard to case.
const std::string video = "m=video 9 UDP/TLS/RTP/SAVPF 96 97\r\na=mid:v\r\na=rtpmap:96 VP8/90000\r\n"
                          "a=rtpmap:97 h264/90000\r\na=fmtp:97 packetization-mode=1\r\n";
const std::string audio = "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:a\r\na=rtpmap:111 OPUS/48000/2\r\n";

TEST(WhipSdpTest, AnOfferGivesItsSectionsWithTheirH264AndOpusFormats)
{
    // LF-only line ends are read as well.
    for (const std::string& sdp :
         {sessionHeader + video + audio, std::string("v=0\no=- 1 1 IN IP4 0.0.0.0\na=group:BUNDLE 0\n") +
                                             "m=video 9 RTP/AVP 97\na=mid:0\na=rtpmap:97 H264/90000\n"}) {
        auto checked = checkOffer(sdp);
        // The message after the assertion is evaluated only when it fails, so std::get does not
        // throw for an accepted offer.
        ASSERT_TRUE(std::holds_alternative<Offer>(checked)) << std::get<SdpRejection>(checked).message;
        EXPECT_TRUE(std::get<Offer>(checked).hasH264Video());
    }
    auto offer = std::get<Offer>(checkOffer(sessionHeader + video + audio));
    ASSERT_EQ(offer.media.size(), 2u);
    EXPECT_EQ(offer.media[0].kind, "video");
    EXPECT_EQ(offer.media[0].mid, "v");
    // The VP8 format 96 is left out although the media line lists it first.
    EXPECT_EQ(offer.media[0].h264PayloadTypes, std::vector<int>{97});
    EXPECT_EQ(offer.media[1].opusPayloadTypes, std::vector<int>{111});
}

// RFC 4585 section 4.2: "nack" alone asks for retransmission, "nack pli" for a picture loss indication only; "*"
// stands for every format of the section; a format the media line does not list is no format of the section.
TEST(WhipSdpTest, NackFeedbackIsReadPerFormat)
{
    // The feedback said twice must give 97 once, and its second line in capitals must be read like
    // the first.
    struct Case {
        const char* name;
        std::string feedback;
        std::vector<int> nack;
    } cases[] = {
        {"none", "", {}},
        {"generic", "a=rtcp-fb:97 nack\r\n", {97}},
        {"picture loss only", "a=rtcp-fb:97 nack pli\r\n", {}},
        {"every format", "a=rtcp-fb:* nack\r\n", {96, 97}},
        {"not a format of the section", "a=rtcp-fb:98 nack\r\n", {}},
        {"said twice", "a=rtcp-fb:97 nack\r\na=rtcp-fb:97 NACK\r\n", {97}},
        {"another feedback", "a=rtcp-fb:97 ccm fir\r\na=rtcp-fb:97 transport-cc\r\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The feedback lines follow the video's own lines and come before the audio's media line,
        // which makes them part of the video section. Even "*" must not reach the audio.
        auto checked = checkOffer(sessionHeader + video + c.feedback + audio);
        ASSERT_TRUE(std::holds_alternative<Offer>(checked)) << std::get<SdpRejection>(checked).message;
        const auto& offer = std::get<Offer>(checked);
        EXPECT_EQ(offer.media[0].nackPayloadTypes, c.nack);
        // This holds because every list in the table that is not empty contains 97; a case with 96
        // alone would need an expectation of its own.
        EXPECT_EQ(offer.media[0].takesNack(97), !c.nack.empty());
        EXPECT_TRUE(offer.media[1].nackPayloadTypes.empty()) << "the audio has feedback of its own";
    }
}

// In a bundle the payload type says which section a packet belongs to (RFC 8843 section 9.1): a retransmission format
// (RFC 4588) whose payload type another section uses is left out with its lines; one of its own stays.
TEST(WhipSdpTest, RetransmissionSharingAPayloadTypeWithAnotherSectionIsLeftOut)
{
    const std::string opus97 = "m=audio 9 UDP/TLS/RTP/SAVPF 97\r\na=mid:a\r\na=rtpmap:97 OPUS/48000/2\r\n"
                               "a=fmtp:97 minptime=10\r\n";
    // RTX in capitals holds the place of the payload type, on the media line, the rtpmap and the
    // fmtp. The codec name rtx is in lower case, so the replacement leaves it alone.
    const std::string videoWith = "m=video 9 UDP/TLS/RTP/SAVPF 96 RTX\r\na=mid:v\r\na=rtpmap:96 H264/90000\r\n"
                                  "a=rtcp-fb:96 nack\r\na=rtpmap:RTX rtx/90000\r\na=fmtp:RTX apt=96\r\n";
    // What must remain when the format is dropped: its number is gone from the media line along
    // with its rtpmap and fmtp, while the lines of 96 stay.
    const std::string videoWithout = "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:v\r\na=rtpmap:96 H264/90000\r\n"
                                     "a=rtcp-fb:96 nack\r\n";
    auto withRtx = [&](const std::string& pt) {
        std::string out = videoWith;
        // Each search starts from the front again. The loop ends because the digits put in never
        // contain RTX; with "97" it runs three times.
        for (auto at = out.find("RTX"); at != std::string::npos; at = out.find("RTX"))
            out.replace(at, 3, pt);
        return out;
    };
    // The format is dropped only where the audio uses 97 too, whichever section comes first. In
    // the other cases the text must come back unchanged and the dropped list stay empty.
    struct Case {
        const char* name;
        std::string offer;
        std::string kept;
        std::vector<int> dropped;
    } cases[] = {
        {"the audio's payload type",
         sessionHeader + withRtx("97") + opus97,
         sessionHeader + videoWithout + opus97,
         {97}},
        {"a payload type of its own",
         sessionHeader + withRtx("98") + opus97,
         sessionHeader + withRtx("98") + opus97,
         {}},
        {"no audio", sessionHeader + withRtx("97"), sessionHeader + withRtx("97"), {}},
        {"audio first", sessionHeader + opus97 + withRtx("97"), sessionHeader + opus97 + videoWithout, {97}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto kept = withoutCollidingRetransmission(c.offer);
        EXPECT_EQ(kept.sdp, c.kept);
        EXPECT_EQ(kept.dropped, c.dropped);
    }
}

TEST(WhipSdpTest, RefusesWhatIsNotSdpOrHasNoH264Video)
{
    const std::string notSdp = "The offer is not a valid SDP session description.";
    const std::string noH264 = "The offer has no H.264 video.";
    // The cases with X=1, the rtpmap of x and the control character each add one bad line to an
    // offer that is accepted without it. The video sections written out here have no mid, yet the
    // message is about H.264, so a missing H.264 format is told before missing bundling.
    struct Case {
        std::string sdp;
        std::string message;
    } cases[] = {
        {"", notSdp},
        {"hello", notSdp},
        {"v=1\r\n" + video, notSdp},
        {sessionHeader, notSdp},                                       // no media
        {sessionHeader + "m=video 9\r\n", notSdp},                     // short media line
        {sessionHeader + "X=1\r\n" + video, notSdp},                   // not a type letter
        {sessionHeader + video + "a=rtpmap:x H264/90000\r\n", notSdp}, // payload type not a number
        {sessionHeader + video + "a=ok\x01\r\n", notSdp},              // control character
        {sessionHeader + audio, noH264},                               // audio only
        {sessionHeader + "m=video 9 RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\n", noH264},
        {sessionHeader + "m=video 9 RTP/AVP 96\r\na=rtpmap:98 H264/90000\r\n", noH264}, // not among the formats
        {sessionHeader + "m=audio 9 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n", noH264}, // H.264 only as audio
    };
    for (const auto& c : cases) {
        auto checked = checkOffer(c.sdp);
        ASSERT_TRUE(std::holds_alternative<SdpRejection>(checked)) << c.sdp;
        EXPECT_EQ(std::get<SdpRejection>(checked).message, c.message) << c.sdp;
    }
}

TEST(WhipSdpTest, TakesOneBundledVideoAndAtMostOneAudioSection)
{
    const std::string sections = "The offer may hold one video and at most one audio section.";
    const std::string unbundled = "The offer must bundle its media sections.";
    const std::string plainHeader = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
    // 300 audio sections, each with a mid that the group does not name. The expected message is
    // the one about the number of sections, so that check comes before the one for bundling.
    std::string manyAudio;
    for (int i = 0; i < 300; ++i)
        manyAudio += "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:a" + std::to_string(i) + "\r\n";
    struct Case {
        std::string sdp;
        std::string message;
    } cases[] = {
        {sessionHeader + video + video, sections},
        {sessionHeader + video + audio + audio, sections},
        {sessionHeader + video + manyAudio, sections},
        {sessionHeader + video + "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:d\r\n", sections},
        {plainHeader + video + audio, unbundled},
        {"v=0\r\na=group:BUNDLE v\r\n" + video + audio, unbundled},
        {sessionHeader + "m=video 9 RTP/AVP 97\r\na=rtpmap:97 H264/90000\r\n", unbundled}, // a section without a mid
        {plainHeader + video + "a=group:BUNDLE v\r\n", unbundled}, // a group inside a section is not the session's
    };
    for (const auto& c : cases) {
        auto checked = checkOffer(c.sdp);
        // The offer with 300 audio sections is thousands of characters long, so a failure prints
        // only its beginning.
        ASSERT_TRUE(std::holds_alternative<SdpRejection>(checked)) << c.sdp.substr(0, 200);
        EXPECT_EQ(std::get<SdpRejection>(checked).message, c.message) << c.sdp.substr(0, 200);
    }
    // The group names v and a while only v exists, and the offer is accepted. The reverse, a
    // section that the group leaves out, is refused above.
    EXPECT_TRUE(std::holds_alternative<Offer>(checkOffer(sessionHeader + video)));
}

TEST(WhipSdpTest, ACandidateMatchesOnlyItsOwnConnectionAddress)
{
    struct Case {
        std::string candidate;
        std::string address;
        bool matches;
    } cases[] = {
        {"candidate:1 1 UDP 2015363327 192.168.1.40 50000 typ host", "192.168.1.40", true},
        {"a=candidate:1 1 udp 2015363327 192.168.1.40 50000 typ host", "192.168.1.40", true},
        {"candidate:1 1 UDP 2015363327 192.168.1.40 50000 typ host", "::ffff:192.168.1.40", true},
        {"candidate:1 1 UDP 2015363327 fe80::0:1 50000 typ host", "fe80::1", true},
        {"candidate:1 1 UDP 2015363327 192.168.1.41 50000 typ host", "192.168.1.40", false},
        {"candidate:1 1 UDP 2015363327 192.168.1.4 50000 typ host", "192.168.1.40", false},
        {"candidate:1 1 UDP 2015363327 host.local 50000 typ host", "192.168.1.40", false},
        {"candidate:1 1 UDP 2015363327 192.168.1.40 50000 typ host", "", false},
        {"candidate:1 1 UDP 2015363327", "192.168.1.40", false},
        {"a=ice-ufrag:192.168.1.40", "192.168.1.40", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(candidateAddressIs(c.candidate, c.address), c.matches) << c.candidate << " / " << c.address;
}

TEST(WhipSdpTest, TrickleCandidatesLandInTheSectionTheirMidOrMediaLineNames)
{
    auto offer = std::get<Offer>(checkOffer(sessionHeader + video + audio));
    // The first candidate stands before any mid or media line and goes to section 0. The mid a
    // moves the second to section 1. The two media lines then count as sections 0 and 1, so the
    // third candidate lands in section 1; the position counts there, as section 0 is the video
    // although the line says audio.
    auto parsed = parseTrickleFragment("a=ice-ufrag:x\r\na=candidate:1 1 UDP 1 10.0.0.1 5000 typ host\r\n"
                                       "a=mid:a\r\na=candidate:2 1 UDP 1 10.0.0.1 5002 typ host\r\n"
                                       "m=audio 9 RTP/AVP 0\r\nm=audio 9 RTP/AVP 0\r\n"
                                       "a=candidate:3 1 UDP 1 10.0.0.1 5004 typ host\r\na=end-of-candidates\r\n",
                                       offer);
    ASSERT_TRUE(std::holds_alternative<std::vector<TrickleCandidate>>(parsed));
    auto& candidates = std::get<std::vector<TrickleCandidate>>(parsed);
    // The ice-ufrag and end-of-candidates lines are accepted but yield no candidate.
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0].mlineIndex, 0u);
    // The candidate is kept without its leading "a=".
    EXPECT_EQ(candidates[0].candidate, "candidate:1 1 UDP 1 10.0.0.1 5000 typ host");
    EXPECT_EQ(candidates[1].mlineIndex, 1u);
    EXPECT_EQ(candidates[2].mlineIndex, 1u);

    // The third media line would be section 2, but the offer has only 0 and 1, so its candidate
    // belongs nowhere and the whole fragment is rejected.
    for (const std::string& bad : {std::string("garbage\r\n"),
                                   std::string("m=a\r\nm=a\r\nm=a\r\na=candidate:1 1 UDP 1 10.0.0.1 1 typ host\r\n")})
        EXPECT_TRUE(std::holds_alternative<SdpRejection>(parseTrickleFragment(bad, offer))) << bad;
}

} // namespace
} // namespace vorlen::example::whip
