#include "whip/WhipEndpoint.hpp"

#include "servers/WhipHeaderProxy.hpp"

#include "app/servers/ServerTestSupport.hpp"
#include "support/RawSocketClient.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace vorlen::example::whip {
namespace {

using namespace std::chrono_literals;
using vorlen::test::RawSocketClient;

// A media side with one session, "s0", that stays running whatever is asked of it.
struct LastingSession : Sessions {
    std::variant<Answer, SessionFailure> offer(const Offer&, const std::string&) override
    {
        return SessionFailure{503, "not in this test"};
    }
    std::optional<Offer> runningOffer(const std::string& session) const override
    {
        return session == "s0" ? std::optional<Offer>(Offer{}) : std::nullopt;
    }
    std::optional<Offer> currentOffer() const override { return Offer{}; }
    void addCandidates(const std::vector<TrickleCandidate>&) override {}
    void end(const std::string&) override {}
};

test::WireResponse answerOf(std::uint16_t port, const std::string& request)
{
    RawSocketClient client(port);
    client.send(request);
    return test::parseResponse(client.readUntilClosed());
}

// RFC 9112 sections 3.2 and 6.1, RFC 9110 sections 9.1, 9.3.2 and 10.1.1 at the receiver's endpoint, which the
// proxy and any local program reach.
TEST(WhipEndpointHttpTest, RequestHeadsAreReadAsHttpSays)
{
    LastingSession sessions;
    Endpoint endpoint(sessions, {"t", "proxy-secret"});
    const auto port = endpoint.listen(0);
    // A GET of the endpoint is answered 405 with Allow: a request the endpoint reads and routes.
    for (const auto& [allowed, answer] :
         test::askHeadRules(port, test::headRuleCases("GET", "/whip/endpoint?token=t", "", port, 405)))
        EXPECT_TRUE(allowed) << answer;

    // A coding list other than "chunked" alone leaves the body's end unknown.
    for (const char* coding : {"chunked, identity", "identity", "gzip, chunked"}) {
        auto response =
            answerOf(port, "DELETE /whip/endpoint/s0?token=t HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: " +
                               std::string(coding) + "\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
        EXPECT_TRUE(response.status == 400 || response.status == 501) << coding << ": " << response.status;
    }
    EXPECT_EQ(answerOf(port,
                       "DELETE /whip/endpoint/s0?token=t HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
                       "\r\n5\r\nhello\r\n0\r\n\r\n")
                  .status,
              200);

    // HEAD: the length its GET would have, no body.
    RawSocketClient head(port);
    head.send("HEAD /whip/endpoint?token=t HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const std::string headBytes = head.readUntilClosed();
    EXPECT_TRUE(headBytes.starts_with("HTTP/1.1 405 ")) << headBytes;
    EXPECT_TRUE(headBytes.ends_with("\r\n\r\n")) << "no body: " << headBytes;
    EXPECT_EQ(
        test::parseResponse(headBytes).header("Content-Length"),
        std::to_string(answerOf(port, "GET /whip/endpoint?token=t HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").body.size()));

    // Expect: 100-continue gets the interim answer before the body is sent, a stranger its refusal at once.
    RawSocketClient waiting(port);
    waiting.send("DELETE /whip/endpoint/s0?token=t HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
                 "Content-Length: 3\r\n\r\n");
    ASSERT_TRUE(waiting.answersWithin(3s)) << "waited for the body";
    EXPECT_EQ(waiting.readExactly(25), "HTTP/1.1 100 Continue\r\n\r\n");
    waiting.send("abc");
    EXPECT_EQ(test::parseResponse(waiting.readUntilClosed()).status, 200);
    RawSocketClient stranger(port);
    stranger.send(
        "DELETE /whip/endpoint/s0 HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
    ASSERT_TRUE(stranger.answersWithin(3s));
    EXPECT_EQ(test::parseResponse(stranger.readUntilClosed()).status, 401);

    // The head's limit (16 KiB) holds for the whole head, however it arrives.
    EXPECT_EQ(test::statusOfHeadOfManyFields(port, "GET /whip/endpoint?token=t HTTP/1.1", "", 4 * 16'384), 400);
}

// Any local program may connect to the endpoint without a credential. One holding many connections, and opening
// new ones as they are closed, does not keep the glasses' requests through the proxy from the receiver.
TEST(WhipEndpointHttpTest, LocalProgramsHoldingConnectionsCannotShutOutTheProxy)
{
    LastingSession sessions;
    const StreamAccess access = StreamAccess::fresh();
    Endpoint endpoint(sessions, access);
    const auto backendPort = endpoint.listen(0);
    WhipHeaderProxy proxy(WhipHeaderProxyOptions{.bindAddress = "127.0.0.1", .log = [](const std::string&) {}});
    const auto port = proxy.start(0, backendPort, access);

    std::vector<std::unique_ptr<RawSocketClient>> idle;
    for (int i = 0; i < 24; ++i)
        idle.push_back(std::make_unique<RawSocketClient>(backendPort));
    std::atomic<bool> stop{false};
    std::thread squatter([&] {
        while (!stop) {
            try {
                RawSocketClient client(backendPort);
                while (!stop && !client.answersWithin(20ms)) {
                }
            } catch (const std::runtime_error&) {
            }
        }
    });
    for (int i = 0; i < 6; ++i) {
        auto response = answerOf(port, "DELETE /whip/endpoint/s0?token=" + access.credential +
                                           " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
        EXPECT_EQ(response.status, 200) << response.body;
    }
    stop = true;
    squatter.join();
}

// RFC 9110 sections 15.5.9 and 15.6.4: the endpoint closes no connection unanswered. A request that does not arrive
// in time is answered 408; a local connection still waiting for its head, made to give way to others, is answered 503
// with Retry-After.
TEST(WhipEndpointHttpTest, RequestsTooSlowOrMadeToGiveWayAreAnswered)
{
    LastingSession sessions;
    Endpoint endpoint(sessions, {"t", "proxy-secret"}, 300ms);
    const auto port = endpoint.listen(0);
    struct Case {
        const char* what;
        std::string sent;
    } cases[] = {
        {"a head never finished", "DELETE /whip/endpoint/s0?token=t HTTP/1.1\r\nHost: 127.0.0.1\r\n"},
        {"a body never finished",
         "DELETE /whip/endpoint/s0?token=t HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\nabc"},
    };
    for (const auto& c : cases) {
        RawSocketClient client(port);
        client.send(c.sent);
        const auto response = test::parseResponse(client.readUntilClosed());
        EXPECT_EQ(response.statusLine, "HTTP/1.1 408 Request Timeout") << c.what;
        EXPECT_EQ(response.body, "Request timed out") << c.what;
    }

    // Sixteen idle connections, then one more: the oldest gives way, told to come back.
    std::vector<std::unique_ptr<RawSocketClient>> idle;
    for (int i = 0; i < 17; ++i)
        idle.push_back(std::make_unique<RawSocketClient>(port));
    const auto busy = test::parseResponse(idle.front()->readUntilClosed());
    EXPECT_EQ(busy.statusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(busy.header("Retry-After"), "1");
    EXPECT_EQ(busy.body, "Too many connections");
}

} // namespace
} // namespace vorlen::example::whip
