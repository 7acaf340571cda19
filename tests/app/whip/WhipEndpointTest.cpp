/*
 * Sends hand-written HTTP requests over loopback sockets to a real Endpoint whose media side is a
 * fake Sessions object, then checks both the answer and what reached the fake. Each test creates
 * the fake first, hands it to the Endpoint, listens on port 0 to get a free port, and uses one
 * connection per request, read until the endpoint closes it. A refusal counts as correct only if
 * the fake also saw nothing of the request. The fakes are called while the test thread reads them,
 * so their fields are guarded by a mutex that must not be held while a request needs it.
 */
#include "whip/WhipEndpoint.hpp"

#include "app/servers/ServerTestSupport.hpp"
#include "support/RawSocketClient.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

namespace vorlen::example::whip {
namespace {

using vorlen::test::RawSocketClient;

// One bundled H264 video section and nothing else. It ends inside that section, so the tests can
// append candidate or ICE lines to it and have them belong to the video.
const std::string offerSdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n"
                             "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:0\r\na=rtpmap:96 H264/90000\r\n";

// A media side whose negotiation takes as long as the test holds it, with one session already running.
struct HeldSessions : Sessions {
    // Guards the fields below. The one condition variable serves both directions: offer()
    // announces that it has begun, and release() lets it go on.
    std::mutex mutex;
    std::condition_variable changed;
    bool negotiating = false;
    bool released = false;
    std::string running = "s0";

    // Blocks in the middle of a negotiation until release() is called. Waiting gives up the mutex,
    // so the other methods can still run meanwhile. After 30 seconds it goes on by itself, so a
    // test that stops early at an ASSERT does not leave it blocked for good.
    std::variant<Answer, SessionFailure> offer(const Offer&, const std::string&) override
    {
        std::unique_lock lock(mutex);
        negotiating = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
        // Set only after the wait: for as long as the offer is held, "s0" remains the running
        // session.
        running = "s1";
        return Answer{"s1", "v=0\r\nanswer"};
    }
    std::optional<Offer> runningOffer(const std::string& session) const override
    {
        // The method is const and the mutex is not mutable, hence the cast; it is well defined
        // because the tests never create the object const.
        std::lock_guard lock(const_cast<std::mutex&>(mutex));
        return session == running ? std::optional<Offer>(Offer{}) : std::nullopt;
    }
    std::optional<Offer> currentOffer() const override
    {
        std::lock_guard lock(const_cast<std::mutex&>(mutex));
        return running.empty() ? std::nullopt : std::optional<Offer>(Offer{});
    }
    void addCandidates(const std::vector<TrickleCandidate>&) override {}
    void end(const std::string&) override
    {
        std::lock_guard lock(mutex);
        // Ends whatever is running without looking at the id; afterwards currentOffer() gives
        // nothing.
        running.clear();
    }
    void release()
    {
        // The flag is changed under the lock, otherwise offer() could test it, miss the change and
        // then sleep through the notification.
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

// The given header lines go straight before Content-Length, so each must bring its own line end;
// an empty string adds none. The length is always sent, "Content-Length: 0" for an empty body.
std::string withHeaders(const std::string& method, const std::string& target, const std::string& headers,
                        const std::string& body)
{
    return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Typed as WHIP asks: an offer as SDP, a PATCH as a trickle fragment.
std::string request(const std::string& method, const std::string& target, const std::string& body = "")
{
    // Other methods get no Content-Type at all.
    const std::string type = method == "POST"    ? "Content-Type: application/sdp\r\n"
                             : method == "PATCH" ? "Content-Type: application/trickle-ice-sdpfrag\r\n"
                                                 : "";
    return withHeaders(method, target, type, body);
}

TEST(WhipEndpointTest, RequestsAreAnsweredWhileAnOfferIsNegotiated)
{
    HeldSessions sessions;
    Endpoint endpoint(sessions, {"t", "proxy-secret"});
    // Port 0 lets the system choose a free port, which listen() returns.
    const auto port = endpoint.listen(0);

    // This connection stays open and unread until the offer is released near the end of the test.
    RawSocketClient post(port);
    post.send(request("POST", "/whip/endpoint?token=t", offerSdp));
    {
        // Waits until the first offer is really inside the fake; otherwise the second could
        // overtake it and be the one negotiated. The block ends here so that the mutex is free
        // again, which the DELETE below needs.
        std::unique_lock lock(sessions.mutex);
        ASSERT_TRUE(sessions.changed.wait_for(lock, std::chrono::seconds(10), [&] { return sessions.negotiating; }));
    }
    // A second offer meanwhile is refused at once, to be sent again (RFC 9110 section 15.6.4); the running session can
    // still be ended.
    RawSocketClient second(port);
    second.send(request("POST", "/whip/endpoint?token=t", offerSdp));
    const auto refused = test::parseResponse(second.readUntilClosed());
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.header("Retry-After"), "1");
    EXPECT_EQ(refused.header("Connection"), "close");
    RawSocketClient remove(port);
    remove.send(request("DELETE", "/whip/endpoint/s0?token=t"));
    // The limit of 10 seconds is shorter than the 30 the fake may hold the offer, so a DELETE
    // queued behind it fails here instead of passing late.
    auto removed = test::parseResponse(remove.readUntilClosed(std::chrono::seconds(10)));
    EXPECT_EQ(removed.status, 200) << "the DELETE waited behind the offer";

    // Only now can the first offer be answered. Its Location is built from the id the fake
    // returned, "s1", and keeps the token from the query, so the glasses can use it as it stands.
    sessions.release();
    auto created = test::parseResponse(post.readUntilClosed());
    EXPECT_EQ(created.status, 201);
    EXPECT_EQ(created.header("Location"), "/whip/endpoint/s1?token=t");
}

// A media side that answers at once and keeps what it was handed.
struct RecordingSessions : Sessions {
    // Guards the records below; tests lock it before reading them.
    std::mutex mutex;
    std::vector<std::string> offers;
    std::vector<std::string> reports;
    std::vector<std::string> added;
    bool ended = false;

    std::variant<Answer, SessionFailure> offer(const Offer&, const std::string& sdp) override
    {
        std::lock_guard lock(mutex);
        offers.push_back(sdp);
        return Answer{"s1", "v=0\r\nanswer"};
    }
    // "s1" counts as running from the start and even after end(), so a PATCH or DELETE can be sent
    // without an offer before it.
    std::optional<Offer> runningOffer(const std::string& session) const override
    {
        return session == "s1" ? std::optional<Offer>(Offer{}) : std::nullopt;
    }
    std::optional<Offer> currentOffer() const override { return std::nullopt; }
    void addCandidates(const std::vector<TrickleCandidate>& candidates) override
    {
        std::lock_guard lock(mutex);
        for (const auto& c : candidates)
            added.push_back(c.candidate);
    }
    void end(const std::string&) override
    {
        std::lock_guard lock(mutex);
        ended = true;
    }
    // Keeps the lines the endpoint reports, so that a test can require that there were none.
    void report(const std::string& line) override
    {
        std::lock_guard lock(mutex);
        reports.push_back(line);
    }
};

// Any local program reaches the loopback address: without the stream's credential (RFC 6750 Bearer, or the query
// parameter the glasses are given) nothing reaches the media side.
TEST(WhipEndpointTest, EveryRequestNeedsTheStreamsCredentialOnce)
{
    RecordingSessions sessions;
    Endpoint endpoint(sessions, {"c0ffee", "proxy-secret"});
    const auto port = endpoint.listen(0);
    auto exchange = [&](const std::string& text) {
        RawSocketClient client(port);
        client.send(text);
        return test::parseResponse(client.readUntilClosed());
    };
    // Sends no Content-Type. The offer built with it is nevertheless answered 401, not 415, so the
    // credential is checked before the media type.
    auto withHeader = [](const std::string& method, const std::string& target, const std::string& header,
                         const std::string& body = "") {
        return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + header +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    const std::string fragment = "a=end-of-candidates\r\n";
    // The right credential given twice, or once in the query and once in the header, is refused
    // just like a wrong or absent one.
    struct Case {
        const char* what;
        std::string request;
    } refused[] = {
        {"offer without credential", request("POST", "/whip/endpoint", offerSdp)},
        {"offer with a wrong one", request("POST", "/whip/endpoint?token=bad", offerSdp)},
        {"offer with it twice", request("POST", "/whip/endpoint?token=c0ffee&token=c0ffee", offerSdp)},
        {"offer with query and header",
         withHeader("POST", "/whip/endpoint?token=c0ffee", "Authorization: Bearer c0ffee\r\n", offerSdp)},
        {"trickle with a wrong one", request("PATCH", "/whip/endpoint/s1?token=bad", fragment)},
        {"end without credential", request("DELETE", "/whip/endpoint/s1")},
    };
    for (const auto& c : refused) {
        auto response = exchange(c.request);
        EXPECT_EQ(response.status, 401) << c.what;
        // A 401 has to name the scheme by which the client can authenticate.
        EXPECT_EQ(response.header("WWW-Authenticate"), "Bearer") << c.what;
    }
    // Taken after the last request, since handling an offer needs the same mutex. Being declared
    // last, it is also released before the endpoint is destroyed.
    std::lock_guard lock(sessions.mutex);
    EXPECT_TRUE(sessions.offers.empty());
    EXPECT_FALSE(sessions.ended);
}

// The proxy names the glasses' address beside its secret; a local program that names another address in
// X-Forwarded-For is taken for what it is, a publisher at 127.0.0.1.
TEST(WhipEndpointTest, AForwardedAddressCountsOnlyBesideTheProxysSecret)
{
    RecordingSessions sessions;
    Endpoint endpoint(sessions, {"c0ffee", "proxy-secret"});
    const auto port = endpoint.listen(0);
    // The candidate names an address that is not the one the request really comes from, so whether
    // it survives shows whom the endpoint took for the publisher.
    const std::string offer = offerSdp + "a=candidate:1 1 UDP 2122260223 192.0.2.7 5000 typ host\r\n";
    auto post = [&](const std::string& headers) {
        RawSocketClient client(port);
        client.send(test::withHost(
            "POST /whip/endpoint HTTP/1.1\r\nAuthorization: Bearer c0ffee\r\nContent-Type: application/sdp\r\n" +
            headers + "Content-Length: " + std::to_string(offer.size()) + "\r\n\r\n" + offer));
        return test::parseResponse(client.readUntilClosed()).status;
    };
    // All three are accepted, so the status tells nothing about the address; the SDP the fake
    // recorded does. The order here, no secret, a wrong one, the right one, gives the indexes 0 to
    // 2 used below.
    EXPECT_EQ(post("X-Forwarded-For: 192.0.2.7\r\n"), 201);
    EXPECT_EQ(post("X-Forwarded-For: 192.0.2.7\r\nX-Vorlen-Proxy-Secret: guessed\r\n"), 201);
    EXPECT_EQ(post("X-Forwarded-For: 192.0.2.7\r\nX-Vorlen-Proxy-Secret: proxy-secret\r\n"), 201);
    std::lock_guard lock(sessions.mutex);
    // Asserted, because the lines below index into the list.
    ASSERT_EQ(sessions.offers.size(), 3u);
    // Only address, port and type are searched for; foundation and priority play no part in the
    // check.
    const std::string candidate = "192.0.2.7 5000 typ host";
    // The offer still gets through, but without the candidate line that names another address.
    EXPECT_EQ(sessions.offers[0].find(candidate), std::string::npos) << "taken for a publisher at 127.0.0.1";
    EXPECT_EQ(sessions.offers[1].find(candidate), std::string::npos);
    EXPECT_NE(sessions.offers[2].find(candidate), std::string::npos) << "named by the proxy";
}

// RFC 9110 section 5.3: fields of one name may be combined, so a secret or an address given twice names no one
// address; a field name is matched in any case.
TEST(WhipEndpointTest, AForwardedAddressGivenTwiceOrBesideTwoSecretsCountsForNothing)
{
    RecordingSessions sessions;
    Endpoint endpoint(sessions, {"c0ffee", "proxy-secret"});
    const auto port = endpoint.listen(0);
    const std::string offer = offerSdp + "a=candidate:1 1 UDP 2122260223 192.0.2.7 5000 typ host\r\n";
    // named says whether the candidate must still be in the SDP handed on. An address or a secret
    // given twice counts for nothing even if both secrets are right, while lower-case field names
    // count fully.
    struct Case {
        const char* what;
        std::string headers;
        bool named;
    } cases[] = {
        {"two addresses",
         "X-Forwarded-For: 192.0.2.7\r\nX-Forwarded-For: 127.0.0.1\r\nX-Vorlen-Proxy-Secret: "
         "proxy-secret\r\n",
         false},
        {"two secrets",
         "X-Forwarded-For: 192.0.2.7\r\nX-Vorlen-Proxy-Secret: proxy-secret\r\nX-Vorlen-Proxy-Secret: "
         "proxy-secret\r\n",
         false},
        {"an empty secret", "X-Forwarded-For: 192.0.2.7\r\nX-Vorlen-Proxy-Secret: \r\n", false},
        {"names in lower case", "x-forwarded-for: 192.0.2.7\r\nx-vorlen-proxy-secret: proxy-secret\r\n", true},
    };
    for (const auto& c : cases) {
        RawSocketClient client(port);
        client.send(test::withHost(
            "POST /whip/endpoint HTTP/1.1\r\nAuthorization: Bearer c0ffee\r\nContent-Type: application/sdp\r\n" +
            c.headers + "Content-Length: " + std::to_string(offer.size()) + "\r\n\r\n" + offer));
        EXPECT_EQ(test::parseResponse(client.readUntilClosed()).status, 201) << c.what;
        // Held only to the end of this round, so that the next request can be recorded.
        std::lock_guard lock(sessions.mutex);
        // Guards the back() below, which is undefined on an empty vector.
        ASSERT_FALSE(sessions.offers.empty());
        EXPECT_EQ(sessions.offers.back().find("192.0.2.7 5000 typ host") != std::string::npos, c.named) << c.what;
    }
}

// A media side with one running session, the offer it was given kept for its PATCHes.
struct OneSession : RecordingSessions {
    // Holds the offer of the last accepted POST, which later PATCHes are measured against; until
    // then it is a default Offer.
    Offer running;
    std::variant<Answer, SessionFailure> offer(const Offer& offer, const std::string& sdp) override
    {
        // The base method locks the same mutex, which is not recursive, so it must have returned
        // before the lock is taken here.
        auto answer = RecordingSessions::offer(offer, sdp);
        std::lock_guard lock(mutex);
        running = offer;
        return answer;
    }
    std::optional<Offer> runningOffer(const std::string& session) const override
    {
        std::lock_guard lock(const_cast<std::mutex&>(mutex));
        return session == "s1" ? std::optional<Offer>(running) : std::nullopt;
    }
    std::optional<Offer> currentOffer() const override
    {
        std::lock_guard lock(const_cast<std::mutex&>(mutex));
        return running;
    }
};

test::WireResponse exchangeAt(std::uint16_t port, const std::string& text)
{
    RawSocketClient client(port);
    client.send(text);
    return test::parseResponse(client.readUntilClosed());
}

// With the stream's credential and the given headers.
std::string typed(const std::string& method, const std::string& target, const std::string& headers,
                  const std::string& body)
{
    // The credential goes in the header, so the target must not carry a token as well: both
    // together are answered 401.
    return withHeaders(method, target, "Authorization: Bearer c0ffee\r\n" + headers, body);
}

// RFC 9725 sections 4.2 and 4.3.1: an offer must be application/sdp and a PATCH application/trickle-ice-sdpfrag,
// compared as RFC 9110 section 8.3.1 compares media types; anything else gets 415 and reaches nothing.
TEST(WhipEndpointTest, OffersAndPatchesOfAnotherMediaTypeAreRefusedWith415)
{
    OneSession sessions;
    Endpoint endpoint(sessions, {"c0ffee", "proxy-secret"});
    const auto port = endpoint.listen(0);
    auto exchange = [port](const std::string& text) { return exchangeAt(port, text); };
    // The type is compared without regard to case, parameters after the semicolon are ignored, and
    // a space before it is allowed. It must match in full, so "application/sdpx" fails. A list or
    // a repeated field fails too, even where every entry is the right type.
    struct Case {
        const char* headers;
        int status;
    } offers[] = {
        {"Content-Type: application/sdp\r\n", 201},
        {"Content-Type: Application/SDP; charset=utf-8\r\n", 201},
        {"Content-Type: application/sdp ;charset=\"utf-8\"\r\n", 201},
        {"content-type: APPLICATION/SDP\r\n", 201},
        {"Content-Type: text/plain\r\n", 415},
        {"Content-Type: application/json\r\n", 415},
        {"", 415},
        {"Content-Type: multipart/form-data; boundary=x\r\n", 415},
        {"Content-Type: application/sdpx\r\n", 415},
        {"Content-Type: application/sdp, text/plain\r\n", 415},
        {"Content-Type: application/sdp\r\nContent-Type: application/sdp\r\n", 415},
        {"Content-Type: \r\n", 415},
    };
    // Number of offers that should have reached the fake by now. Comparing it after each request
    // shows which refused one got through.
    std::size_t accepted = 0;
    for (const auto& c : offers) {
        auto response = exchange(typed("POST", "/whip/endpoint", c.headers, offerSdp));
        EXPECT_EQ(response.status, c.status) << c.headers;
        if (c.status == 415) {
            EXPECT_EQ(response.header("Accept-Post"), "application/sdp") << c.headers;
            EXPECT_EQ(response.body, "The offer must be of type application/sdp.") << c.headers;
        } else {
            ++accepted;
        }
        std::lock_guard lock(sessions.mutex);
        EXPECT_EQ(sessions.offers.size(), accepted) << c.headers;
    }

    // Carries one candidate, so each accepted PATCH adds exactly one entry to the fake's list.
    const std::string fragment = "a=mid:0\r\na=candidate:1 1 UDP 2122260223 127.0.0.1 5000 typ host\r\n";
    // These go to "s1", the session the accepted offers above created.
    Case patches[] = {
        {"Content-Type: application/trickle-ice-sdpfrag\r\n", 204},
        {"Content-Type: Application/Trickle-ICE-SDPfrag; charset=utf-8\r\n", 204},
        {"Content-Type: application/sdp\r\n", 415},
        {"Content-Type: text/plain\r\n", 415},
        {"", 415},
        {"Content-Type: application/trickle-ice-sdpfragment\r\n", 415},
    };
    std::size_t added = 0;
    for (const auto& c : patches) {
        auto response = exchange(typed("PATCH", "/whip/endpoint/s1", c.headers, fragment));
        EXPECT_EQ(response.status, c.status) << c.headers;
        if (c.status == 415)
            EXPECT_EQ(response.header("Accept-Patch"), "application/trickle-ice-sdpfrag") << c.headers;
        else
            ++added;
        std::lock_guard lock(sessions.mutex);
        EXPECT_EQ(sessions.added.size(), added) << "a refused fragment's candidates are not even looked at";
        // The message calls front() on a list that should be empty, which is fine because
        // GoogleTest evaluates it only when the check fails.
        EXPECT_TRUE(sessions.reports.empty()) << sessions.reports.front();
    }
    // A DELETE has no body and no type to check.
    EXPECT_EQ(exchange(typed("DELETE", "/whip/endpoint/s1", "Content-Type: text/plain\r\n", "")).status, 200);
}

// RFC 9725 section 4.3: the 201 names the session's entity tag; a PATCH whose If-Match names another gets 412, and
// one with new ICE credentials is an ICE restart, which this receiver does not do: 422, never 204, and the running
// ICE session goes on with nothing of the PATCH applied.
TEST(WhipEndpointTest, IceRestartsGet422AndOtherEntityTags412)
{
    OneSession sessions;
    Endpoint endpoint(sessions, {"c0ffee", "proxy-secret"});
    const auto port = endpoint.listen(0);
    auto exchange = [port](const std::string& text) { return exchangeAt(port, text); };
    const std::string credentials = "a=ice-ufrag:EsAw\r\na=ice-pwd:bP+XJMM09aR8AiX1jdukzR6Y\r\n";
    // The offer carries ICE credentials so that the PATCHes below have something to repeat or to
    // change.
    auto created =
        exchange(typed("POST", "/whip/endpoint", "Content-Type: application/sdp\r\n", offerSdp + credentials));
    ASSERT_EQ(created.status, 201);
    // The value includes its quotes, so it can be put into If-Match unchanged, and "W/" in front
    // of it makes the weak form.
    const std::string tag = created.header("ETag");
    ASSERT_EQ(tag, "\"s1\"") << "a strong entity tag";

    const std::string candidate = "a=candidate:1 1 udp 2122260223 127.0.0.1 61764 typ host\r\n";
    // Repeats the credentials of the offer, so it only adds a candidate and is no restart.
    const std::string sameIce = "a=mid:0\r\n" + credentials + candidate;
    // User fragment and password are both new here; newPassword below keeps the fragment and
    // changes only the password, which counts as a restart all the same.
    const std::string newIce = "a=mid:0\r\na=ice-ufrag:ysXw\r\na=ice-pwd:vw5LmwG4y/e6dPP/zAP9Gp5k\r\n" + candidate;
    const std::string newPassword = "a=mid:0\r\na=ice-ufrag:EsAw\r\na=ice-pwd:vw5LmwG4y/e6dPP/zAP9Gp5k\r\n" + candidate;
    const std::string type = "Content-Type: application/trickle-ice-sdpfrag\r\n";
    // If-Match is judged before the ICE credentials: a restart with another session's tag gets
    // 412, not 422. A weak tag never matches, while the right tag may stand in a list or in a
    // second field of the same name. Without If-Match the credentials alone decide.
    struct Case {
        const char* what;
        std::string headers;
        std::string body;
        int status;
    } cases[] = {
        // RFC 9725's example quotes the wildcard.
        {"a restart as RFC 9725 shows it", type + "If-Match: \"*\"\r\n", newIce, 422},
        {"a restart", type + "If-Match: *\r\n", newIce, 422},
        {"a restart without If-Match", type, newIce, 422},
        {"a new password alone", type + "If-Match: *\r\n", newPassword, 422},
        {"another session's tag", type + "If-Match: \"xyzzy\"\r\n", sameIce, 412},
        {"a weak tag", type + "If-Match: W/" + tag + "\r\n", sameIce, 412},
        {"a restart with another tag", type + "If-Match: \"xyzzy\"\r\n", newIce, 412},
        {"candidates under the session's tag", type + "If-Match: " + tag + "\r\n", sameIce, 204},
        {"the tag among others", type + "If-Match: \"a\", " + tag + "\r\n", sameIce, 204},
        {"the tag in a second field", type + "If-Match: \"a\"\r\nIf-Match: " + tag + "\r\n", sameIce, 204},
        {"candidates without If-Match", type, sameIce, 204},
    };
    // Every body carries a candidate, the refused ones too. The count may therefore rise only with
    // a 204, which happens four times, and an unchanged count shows that nothing of a refused
    // PATCH was applied.
    std::size_t added = 0;
    for (const auto& c : cases) {
        auto response = exchange(typed("PATCH", "/whip/endpoint/s1", c.headers, c.body));
        EXPECT_EQ(response.status, c.status) << c.what;
        // The comparison adds 1 for a 204 and 0 otherwise.
        added += c.status == 204;
        if (c.status == 204) {
            EXPECT_EQ(response.header("ETag"), "") << "RFC 9725: no ETag on a 204; " << c.what;
            EXPECT_EQ(response.body, "") << c.what;
        }
        std::lock_guard lock(sessions.mutex);
        EXPECT_EQ(sessions.added.size(), added) << c.what;
        // Checked in each round, since a refused restart must leave the session running.
        EXPECT_FALSE(sessions.ended) << c.what;
    }

    // RFC 9110 section 13.1.1: If-Match holds for every method, a DELETE's too; a failed one ends nothing.
    for (const std::string& field : {std::string("If-Match: \"xyzzy\"\r\n"), "If-Match: W/" + tag + "\r\n"}) {
        // The type of the body does not matter here, as a DELETE is not checked for one; only the
        // tag leads to the 412.
        EXPECT_EQ(exchange(typed("DELETE", "/whip/endpoint/s1", field, "")).status, 412) << field;
        std::lock_guard lock(sessions.mutex);
        EXPECT_FALSE(sessions.ended) << field;
    }
    // The session has not been ended by anything before this, so the flag checked below can only
    // come from this DELETE with the matching tag.
    EXPECT_EQ(exchange(typed("DELETE", "/whip/endpoint/s1", "If-Match: " + tag + "\r\n", "")).status, 200);
    std::lock_guard lock(sessions.mutex);
    EXPECT_TRUE(sessions.ended);
}

} // namespace
} // namespace vorlen::example::whip
