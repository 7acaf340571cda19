/*
 * Sends whole requests through route() and checks the reply as well as what arrives at a fake
 * media side. The fake holds at most one running session, which offer() sets, end() clears and the
 * two lookups report, so a test's requests build on each other and their order matters. The cases
 * cover the life of a session, who may change it, which ICE candidates pass, and the refusals.
 */
#include "whip/WhipRoutes.hpp"

#include <gtest/gtest.h>

namespace vorlen::example::whip {
namespace {

const std::string routedOfferSdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n"
                                   "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:0\r\na=rtpmap:96 H264/90000\r\n";

// Answers every offer with a new session and records what reaches the media side.
struct FakeSessions : Sessions {
    int offers = 0;
    // Empty means that no session runs; both lookups test this before they hand out an offer.
    std::string running;
    // end() leaves this value in place, so it means something only while running is not empty.
    Offer offerOfRunning;
    std::vector<TrickleCandidate> candidates;
    std::vector<std::string> ended;
    // Set by a test to make the next offer fail; it serves for one offer.
    std::optional<SessionFailure> failNext;
    std::string offeredSdp;
    std::vector<std::string> reports;

    void report(const std::string& line) override { reports.push_back(line); }
    std::variant<Answer, SessionFailure> offer(const Offer& offer, const std::string& sdp) override
    {
        offeredSdp = sdp;
        // The exchange empties failNext while handing the failure out, so the offer after it
        // succeeds again. Returning here leaves the counter and the running session as they were,
        // though offeredSdp is already recorded.
        if (failNext)
            return *std::exchange(failNext, std::nullopt);
        // Counting up first names the sessions s1, s2, s3, and the tests write these names into
        // their targets. Ending a session does not turn the counter back.
        running = "s" + std::to_string(++offers);
        offerOfRunning = offer;
        return Answer{running, "v=0\r\nanswer"};
    }
    std::optional<Offer> runningOffer(const std::string& session) const override
    {
        // Without the test for empty, an empty session name would equal the cleared running and
        // bring back the offer of an ended session.
        return !running.empty() && session == running ? std::optional<Offer>(offerOfRunning) : std::nullopt;
    }
    std::optional<Offer> currentOffer() const override
    {
        return !running.empty() ? std::optional<Offer>(offerOfRunning) : std::nullopt;
    }
    void addCandidates(const std::vector<TrickleCandidate>& added) override
    {
        candidates.insert(candidates.end(), added.begin(), added.end());
    }
    void end(const std::string& session) override
    {
        // The name is recorded as it came and not compared with running, so the list shows exactly
        // what was passed in.
        ended.push_back(session);
        running.clear();
    }
};

std::string header(const Reply& reply, const std::string& name)
{
    for (const auto& [key, value] : reply.headers)
        if (key == name)
            return value;
    // A missing header reads as an empty string, so a comparison with the expected value fails
    // instead of the helper.
    return {};
}

TEST(WhipRoutesTest, PostPatchDeleteWalkOneSessionAndANewPostReplacesIt)
{
    FakeSessions sessions;
    auto created = route({"POST", "/whip/endpoint", routedOfferSdp}, sessions);
    EXPECT_EQ(created.status, 201);
    EXPECT_EQ(created.body, "v=0\r\nanswer");
    EXPECT_EQ(header(created, "Content-Type"), "application/sdp");
    EXPECT_EQ(header(created, "Location"), "/whip/endpoint/s1");

    // The last value is the client address. It equals the candidate's address, which the candidate
    // needs in order to be counted below.
    auto patched =
        route({"PATCH", "/whip/endpoint/s1", "a=candidate:1 1 UDP 1 10.0.0.1 5000 typ host\r\n", "10.0.0.1"}, sessions);
    EXPECT_EQ(patched.status, 204);
    EXPECT_TRUE(patched.body.empty());
    ASSERT_EQ(sessions.candidates.size(), 1u);

    // A second offer replaces the first: the old resource is gone. The resource keeps the endpoint's query,
    // where the glasses' credential travels.
    EXPECT_EQ(header(route({"POST", "/whip/endpoint/?x=1", routedOfferSdp}, sessions), "Location"),
              "/whip/endpoint/s2?x=1");
    EXPECT_EQ(route({"DELETE", "/whip/endpoint/s1", ""}, sessions).status, 404);
    EXPECT_EQ(route({"DELETE", "/whip/endpoint/s2", ""}, sessions).status, 200);
    // Only s2 is listed: s1 was replaced by the second offer itself, without a call of end().
    EXPECT_EQ(sessions.ended, std::vector<std::string>{"s2"});
    EXPECT_EQ(route({"PATCH", "/whip/endpoint/s2", ""}, sessions).status, 404);
}

// The stream's credential is shared and travels in the clear: someone else on the Wi-Fi who read it can neither put
// their offer in place of the running session (RFC 9110 section 15.5.10: 409) nor change or end that session (section
// 15.5.4: 403), and nothing of their requests reaches the media side or its reports. The publisher itself may offer
// again; once no session runs, anyone holding the credential may.
TEST(WhipRoutesTest, ARunningSessionIsReplacedChangedOrEndedOnlyFromItsPublishersAddress)
{
    FakeSessions sessions;
    const std::string glasses = "192.168.1.40";
    const std::string other = "192.168.1.66";
    const std::string candidate = "a=candidate:1 1 UDP 1 192.168.1.66 5000 typ host\r\n";
    ASSERT_EQ(route({"POST", "/whip/endpoint?token=t", routedOfferSdp, glasses}, sessions).status, 201);

    // The refused requests come from another address or from an empty one, which does not count as
    // the publisher's. The DELETE with the extra value "s1" shows that naming the running session
    // does not help either.
    struct Case {
        Request request;
        int status;
        std::string text;
    } refused[] = {
        {{"POST", "/whip/endpoint?token=t", routedOfferSdp + candidate, other},
         409,
         "Another publisher's session is running."},
        {{"POST", "/whip/endpoint?token=t", routedOfferSdp, ""}, 409, "Another publisher's session is running."},
        {{"PATCH", "/whip/endpoint/s1?token=t", candidate, other},
         403,
         "The WHIP session belongs to another publisher."},
        {{"DELETE", "/whip/endpoint/s1?token=t", "", other}, 403, "The WHIP session belongs to another publisher."},
        {{"DELETE", "/whip/endpoint/s1?token=t", "", other, "\"s1\""},
         403,
         "The WHIP session belongs to another publisher."},
        {{"DELETE", "/whip/endpoint/s1?token=t", "", ""}, 403, "The WHIP session belongs to another publisher."},
    };
    for (const auto& c : refused) {
        auto reply = route(c.request, sessions);
        EXPECT_EQ(reply.status, c.status) << c.request.method << " from " << c.request.clientAddress;
        EXPECT_EQ(reply.body, c.text) << c.request.method << " from " << c.request.clientAddress;
    }
    // A refused POST that got as far as offer() would have made this 2 and the running session s2.
    EXPECT_EQ(sessions.offers, 1);
    EXPECT_EQ(sessions.running, "s1");
    EXPECT_TRUE(sessions.candidates.empty());
    EXPECT_TRUE(sessions.ended.empty());
    EXPECT_TRUE(sessions.reports.empty());

    // The glasses' own requests: a new offer replaces their session, and they end it.
    EXPECT_EQ(route({"PATCH", "/whip/endpoint/s1?token=t", candidate, glasses}, sessions).status, 204);
    // The same request got 409 from the other address; from the address that started s1 it
    // replaces the session and yields s2.
    EXPECT_EQ(route({"POST", "/whip/endpoint?token=t", routedOfferSdp, glasses}, sessions).status, 201);
    EXPECT_EQ(route({"DELETE", "/whip/endpoint/s2?token=t", "", glasses}, sessions).status, 200);
    EXPECT_EQ(sessions.ended, std::vector<std::string>{"s2"});
    // The DELETE cleared the running session, so the address refused above is now answered with
    // 201. The query of the endpoint is again carried over into the resource.
    auto next = route({"POST", "/whip/endpoint?token=t", routedOfferSdp, other}, sessions);
    EXPECT_EQ(next.status, 201);
    EXPECT_EQ(header(next, "Location"), "/whip/endpoint/s3?token=t");
}

TEST(WhipRoutesTest, OnlyCandidatesOfThePublishersOwnAddressReachTheMediaSide)
{
    FakeSessions sessions;
    // Only this line names the publisher's 192.168.1.40. The foreign ones name two other
    // addresses, one of them over TCP, and a host name, which is not matched to an address.
    const std::string own = "a=candidate:1 1 UDP 2015363327 192.168.1.40 50000 typ host\r\n";
    const std::string foreign = "a=candidate:2 1 UDP 2015363327 10.9.8.7 3478 typ host\r\n"
                                "a=candidate:3 1 TCP 1015363327 192.168.1.1 22 typ host tcptype passive\r\n"
                                "a=candidate:4 1 UDP 1 3f1e-printer.local 5353 typ host\r\n";
    auto created = route({"POST", "/whip/endpoint", routedOfferSdp + own + foreign, "192.168.1.40"}, sessions);
    ASSERT_EQ(created.status, 201) << created.body;
    // Foreign candidate lines are cut out of the SDP before the media side gets it, and the rest
    // stays byte for byte the same.
    EXPECT_EQ(sessions.offeredSdp, routedOfferSdp + own);
    ASSERT_EQ(sessions.reports.size(), 3u);
    EXPECT_EQ(sessions.reports[0], "Dropped ICE candidate not of the publisher's address: candidate:2 1 UDP "
                                   "2015363327 10.9.8.7 3478 typ host");

    // One candidate is the publisher's and one names the loopback address. A foreign candidate is
    // dropped without failing the request, so the reply is still 204.
    auto patched = route({"PATCH", "/whip/endpoint/s1",
                          "a=candidate:5 1 UDP 1 192.168.1.40 50002 typ host\r\n"
                          "a=candidate:6 1 UDP 1 127.0.0.1 8191 typ host\r\n",
                          "192.168.1.40"},
                         sessions);
    EXPECT_EQ(patched.status, 204);
    ASSERT_EQ(sessions.candidates.size(), 1u);
    EXPECT_EQ(sessions.candidates[0].candidate, "candidate:5 1 UDP 1 192.168.1.40 50002 typ host");
    // Three reports came from the offer and one from this PATCH.
    EXPECT_EQ(sessions.reports.size(), 4u);

    // Without the publisher's address no remote candidate is used.
    route({"PATCH", "/whip/endpoint/s1", own, ""}, sessions);
    // The count stays at the one candidate added before. The line sent is the publisher's own, so
    // it is the request's empty address that keeps it out.
    EXPECT_EQ(sessions.candidates.size(), 1u);

    // One request tells of at most four of its dropped candidates, each cut short, and counts the rest: the reports
    // reach the app's log and stream status, which it must not fill.
    sessions.reports.clear();
    // One candidate with an overlong host name and 39 short ones make 40, none of them at the
    // publisher's address.
    std::string many = "a=candidate:7 1 UDP 1 " + std::string(300, 'h') + ".local 5000 typ host\r\n";
    for (int i = 1; i <= 39; ++i)
        many += "a=candidate:8 1 UDP 1 10.0.0." + std::to_string(i) + " 5000 typ host\r\n";
    EXPECT_EQ(route({"PATCH", "/whip/endpoint/s1", many, "192.168.1.40"}, sessions).status, 204);
    // Four candidates are told one by one and a fifth line counts the others: 40 - 4 = 36.
    ASSERT_EQ(sessions.reports.size(), 5u);
    const std::string prefix = "Dropped ICE candidate not of the publisher's address: ";
    // The text before the host name is 20 characters long, so 140 letters fill the 160 that are
    // kept. The prefix and the dots come on top of that.
    EXPECT_EQ(sessions.reports[0], prefix + "candidate:7 1 UDP 1 " + std::string(160 - 20, 'h') + "...");
    EXPECT_EQ(sessions.reports[1], prefix + "candidate:8 1 UDP 1 10.0.0.1 5000 typ host");
    EXPECT_EQ(sessions.reports[4], "Dropped 36 more ICE candidates not of the publisher's address");
}

TEST(WhipRoutesTest, RefusalsCarryAStatusAndATextAndNeverReachTheMediaSide)
{
    // A known path with the wrong method gives 405, an unknown path or session 404. The oversized
    // body is a valid offer followed by maxRequestBodyBytes letters, so it exceeds the limit
    // whatever its value, and its size is the reason for the refusal.
    struct Case {
        Request request;
        int status;
        std::string text;
    } cases[] = {
        {{"POST", "/whip/endpoint", "hello"}, 400, "The offer is not a valid SDP session description."},
        {{"POST", "/whip/endpoint", "v=0\r\nm=audio 9 RTP/AVP 0\r\n"}, 400, "The offer has no H.264 video."},
        {{"POST", "/whip/endpoint", routedOfferSdp + std::string(maxRequestBodyBytes, 'a')},
         413,
         "The offer is too large."},
        {{"GET", "/whip/endpoint", ""}, 405, "Method not allowed"},
        {{"POST", "/whip/endpoint/s1", routedOfferSdp}, 405, "Method not allowed"},
        {{"POST", "/other", routedOfferSdp}, 404, "Not found"},
        {{"DELETE", "/whip/endpoint/nobody", ""}, 404, "No such WHIP session"},
    };
    for (const auto& c : cases) {
        // A new fake for each case lets the zero below speak for that one request.
        FakeSessions sessions;
        auto reply = route(c.request, sessions);
        EXPECT_EQ(reply.status, c.status) << c.request.method << " " << c.request.target;
        EXPECT_EQ(reply.body, c.text);
        EXPECT_EQ(sessions.offers, 0);
    }
    FakeSessions sessions;
    // Session s1 has to run first, or the PATCH would be answered with 404 and its malformed body
    // would not show as 400.
    route({"POST", "/whip/endpoint", routedOfferSdp}, sessions);
    auto badFragment = route({"PATCH", "/whip/endpoint/s1", "garbage"}, sessions);
    EXPECT_EQ(badFragment.status, 400);
    EXPECT_TRUE(sessions.candidates.empty());

    // A failure from the media side becomes the reply, with its status and message. Neither POST
    // names a client address, and the second still reaches offer() while s1 runs.
    sessions.failNext = SessionFailure{400, "The offer was not accepted: x"};
    auto failed = route({"POST", "/whip/endpoint", routedOfferSdp}, sessions);
    EXPECT_EQ(failed.status, 400);
    EXPECT_EQ(failed.body, "The offer was not accepted: x");
}

} // namespace
} // namespace vorlen::example::whip
