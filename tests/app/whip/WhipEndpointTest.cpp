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

const std::string offerSdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n"
                             "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:0\r\na=rtpmap:96 H264/90000\r\n";

// A media side whose negotiation takes as long as the test holds it, with one session already running.
struct HeldSessions : Sessions {
    std::mutex mutex;
    std::condition_variable changed;
    bool negotiating = false;
    bool released = false;
    std::string running = "s0";

    std::variant<Answer, SessionFailure> offer(const Offer&, const std::string&) override
    {
        std::unique_lock lock(mutex);
        negotiating = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
        running = "s1";
        return Answer{"s1", "v=0\r\nanswer"};
    }
    std::optional<Offer> runningOffer(const std::string& session) const override
    {
        std::lock_guard lock(const_cast<std::mutex&>(mutex));
        return session == running ? std::optional<Offer>(Offer{}) : std::nullopt;
    }
    void addCandidates(const std::vector<TrickleCandidate>&) override {}
    void end(const std::string&) override
    {
        std::lock_guard lock(mutex);
        running.clear();
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

std::string request(const std::string& method, const std::string& target, const std::string& body = "")
{
    return method + " " + target + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

TEST(WhipEndpointTest, RequestsAreAnsweredWhileAnOfferIsNegotiated)
{
    HeldSessions sessions;
    Endpoint endpoint(sessions, {"t", "proxy-secret"});
    const auto port = endpoint.listen(0);

    RawSocketClient post(port);
    post.send(request("POST", "/whip/endpoint?token=t", offerSdp));
    {
        std::unique_lock lock(sessions.mutex);
        ASSERT_TRUE(sessions.changed.wait_for(lock, std::chrono::seconds(10), [&] { return sessions.negotiating; }));
    }
    // A second offer meanwhile is refused at once; the running session can still be ended.
    RawSocketClient second(port);
    second.send(request("POST", "/whip/endpoint?token=t", offerSdp));
    EXPECT_EQ(test::parseResponse(second.readUntilClosed()).status, 503);
    RawSocketClient remove(port);
    remove.send(request("DELETE", "/whip/endpoint/s0?token=t"));
    auto removed = test::parseResponse(remove.readUntilClosed(std::chrono::seconds(10)));
    EXPECT_EQ(removed.status, 200) << "the DELETE waited behind the offer";

    sessions.release();
    auto created = test::parseResponse(post.readUntilClosed());
    EXPECT_EQ(created.status, 201);
    EXPECT_EQ(created.header("Location"), "/whip/endpoint/s1?token=t");
}

// A media side that answers at once and keeps what it was handed.
struct RecordingSessions : Sessions {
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
    std::optional<Offer> runningOffer(const std::string& session) const override
    {
        return session == "s1" ? std::optional<Offer>(Offer{}) : std::nullopt;
    }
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
    auto withHeader = [](const std::string& method, const std::string& target, const std::string& header,
                         const std::string& body = "") {
        return method + " " + target + " HTTP/1.1\r\nHost: x\r\n" + header +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    const std::string fragment = "a=end-of-candidates\r\n";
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
        EXPECT_EQ(response.header("WWW-Authenticate"), "Bearer") << c.what;
    }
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
    const std::string offer = offerSdp + "a=candidate:1 1 UDP 2122260223 192.0.2.7 5000 typ host\r\n";
    auto post = [&](const std::string& headers) {
        RawSocketClient client(port);
        client.send(test::withHost("POST /whip/endpoint HTTP/1.1\r\nAuthorization: Bearer c0ffee\r\n" + headers +
                                   "Content-Length: " + std::to_string(offer.size()) + "\r\n\r\n" + offer));
        return test::parseResponse(client.readUntilClosed()).status;
    };
    EXPECT_EQ(post("X-Forwarded-For: 192.0.2.7\r\n"), 201);
    EXPECT_EQ(post("X-Forwarded-For: 192.0.2.7\r\nX-Vorlen-Proxy-Secret: guessed\r\n"), 201);
    EXPECT_EQ(post("X-Forwarded-For: 192.0.2.7\r\nX-Vorlen-Proxy-Secret: proxy-secret\r\n"), 201);
    std::lock_guard lock(sessions.mutex);
    ASSERT_EQ(sessions.offers.size(), 3u);
    const std::string candidate = "192.0.2.7 5000 typ host";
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
        client.send(test::withHost("POST /whip/endpoint HTTP/1.1\r\nAuthorization: Bearer c0ffee\r\n" + c.headers +
                                   "Content-Length: " + std::to_string(offer.size()) + "\r\n\r\n" + offer));
        EXPECT_EQ(test::parseResponse(client.readUntilClosed()).status, 201) << c.what;
        std::lock_guard lock(sessions.mutex);
        ASSERT_FALSE(sessions.offers.empty());
        EXPECT_EQ(sessions.offers.back().find("192.0.2.7 5000 typ host") != std::string::npos, c.named) << c.what;
    }
}

} // namespace
} // namespace vorlen::example::whip
