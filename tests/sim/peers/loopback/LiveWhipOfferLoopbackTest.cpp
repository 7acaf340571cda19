// The simulated camera glasses' WHIP offer through the kit's real HTTP client to a loopback endpoint: a WHIP server's
// awkward answers, on the glasses' own time bound (virtual time; the server's sockets are real).
#include "vorlen/sim/peers/live/LiveCameraGlasses.hpp"

#include "CameraGlassesLink.hpp"
#include "support/HttpFixture.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorlen::peers {
namespace {

using namespace std::chrono_literals;
using test::ScriptedResponse;

// An SDP answer as a WHIP endpoint gives it: receive-only, for the glasses' two media sections.
const char* const sdpAnswer = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1\r\n"
                              "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:0\r\na=recvonly\r\n"
                              "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:1\r\na=recvonly\r\n";

ScriptedResponse created(std::optional<std::string> location, std::string type = "application/sdp",
                         std::string body = sdpAnswer)
{
    ScriptedResponse response{.status = 201, .headers = {{"Content-Type", type}}, .body = std::move(body)};
    if (location)
        response.headers.emplace_back("Location", *location);
    return response;
}

struct StartOutcome {
    bool done = false;
    std::optional<std::string> status;
    std::optional<std::string> message;
};

awaitable<void> runStart(std::shared_ptr<VorlenBluetoothSDK> sdk, std::shared_ptr<StartOutcome> out,
                         StreamRequest request)
{
    try {
        const auto event = co_await sdk->startStream(std::move(request), boost::asio::use_awaitable);
        out->status = std::string(rawValue(event.state()));
    } catch (const BluetoothSdkError& e) {
        out->message = e.message();
    }
    out->done = true;
}

class LoopbackWhipOffer : public CameraGlassesLink {
protected:
    std::shared_ptr<StartOutcome> start(const std::string& url, std::optional<std::string> token = std::nullopt)
    {
        auto out = std::make_shared<StartOutcome>();
        StreamRequest request;
        request.streamUrl = url;
        request.streamId = "stream-" + std::to_string(++starts);
        request.authToken = std::move(token);
        boost::asio::co_spawn(loop.io(), runStart(sdk, out, std::move(request)), boost::asio::detached);
        loop.advance(200ms);
        return out;
    }
    // Lets the client's worker and the server's thread do their real-time part, then the link carry the report.
    bool settles(const std::function<bool()>& done)
    {
        for (int i = 0; i < 50 && !done(); ++i) {
            loop.runUntil(done, 100ms);
            loop.advance(100ms);
        }
        return done();
    }
    std::vector<test::RecordedRequest> requestsTo(const std::string& method) const
    {
        std::vector<test::RecordedRequest> out;
        for (auto& r : server.requests())
            if (r.method == method)
                out.push_back(r);
        return out;
    }

    int starts = 0;
};

// A server that takes the offer and never answers: the glasses give up after their 10 s, within the kit's own wait.
TEST_F(LoopbackWhipOffer, AnEndpointThatNeverAnswersIsGivenUpAfterTenSeconds)
{
    server.on("POST", "/live/key-5ec7e7/whip", ScriptedResponse{.mode = ScriptedResponse::Mode::neverAnswer});
    auto out = start(server.url("/live/key-5ec7e7/whip"));
    // The start crosses the link, then the worker sends the offer; the glasses' bound runs from there.
    for (int i = 0; i < 100 && server.requestCount() == 0; ++i) {
        loop.runUntil([&] { return server.requestCount() > 0; }, 50ms);
        loop.advance(10ms);
    }
    ASSERT_EQ(server.requestCount(), 1u);
    loop.advance(9s);
    EXPECT_FALSE(out->done);
    loop.advance(1s);
    ASSERT_TRUE(settles([&] { return out->done; }));
    EXPECT_EQ(out->message, "Could not publish to WHIP endpoint 127.0.0.1:" + std::to_string(server.port()) +
                                ": The request timed out.");
}

// What a WHIP endpoint's refusal or faulty answer makes of the start: it fails with the glasses' reason, which names
// the server but not the stream key in the address's path.
struct EndpointCase {
    const char* name;
    std::optional<ScriptedResponse> answer; // none: nothing listens
    const char* reason;
};

class AwkwardEndpoint : public LoopbackWhipOffer, public ::testing::WithParamInterface<EndpointCase> {};

TEST_P(AwkwardEndpoint, TheStartFailsWithTheGlassesReason)
{
    const auto& c = GetParam();
    std::string url = server.url("/live/key-5ec7e7/whip");
    std::string server_ = "127.0.0.1:" + std::to_string(server.port());
    if (c.answer) {
        server.on("POST", "/live/key-5ec7e7/whip", *c.answer);
    } else {
        const auto port = closedPort();
        url = "http://127.0.0.1:" + std::to_string(port) + "/live/key-5ec7e7/whip";
        server_ = "127.0.0.1:" + std::to_string(port);
    }
    auto out = start(url);
    ASSERT_TRUE(settles([&] { return out->done; })) << "the start did not end";
    EXPECT_EQ(out->status, std::nullopt);
    EXPECT_EQ(out->message, "Could not publish to WHIP endpoint " + server_ + ": " + c.reason);
    EXPECT_EQ(out->message.value_or("").find("key-5ec7e7"), std::string::npos);
    // Nothing was opened, so nothing is ended.
    EXPECT_TRUE(requestsTo("DELETE").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Endpoints, AwkwardEndpoint,
    ::testing::Values(EndpointCase{"nothingListens", std::nullopt, "Could not connect to the server."},
                      EndpointCase{"unauthorized", ScriptedResponse::text(401, "Unauthorized"),
                                   "The server refused the offer: HTTP 401 Unauthorized."},
                      EndpointCase{"unprocessable", ScriptedResponse::text(422, "Unsupported media tracks"),
                                   "The server refused the offer: HTTP 422 Unprocessable Content."},
                      EndpointCase{"serverError", ScriptedResponse::text(503, "Too busy"),
                                   "The server refused the offer: HTTP 503 Service Unavailable."},
                      // A 200 is not the "201 Created" of a session; the words say what was wrong.
                      EndpointCase{"okWithoutAnswer", ScriptedResponse::text(200, ""),
                                   "The server answered HTTP 200 with no SDP answer."},
                      EndpointCase{"okWithPage",
                                   ScriptedResponse::text(200, "<html><body>Player</body></html>", "text/html"),
                                   "The server answered HTTP 200 with a web page, not an SDP answer."},
                      EndpointCase{"okInsteadOfCreated", ScriptedResponse::text(200, sdpAnswer, "application/sdp"),
                                   "The server answered HTTP 200 instead of 201 Created, so no session was opened."},
                      // Without its Location the session can be neither trickled to nor ended.
                      EndpointCase{"createdWithoutLocation", created(std::nullopt),
                                   "The server answered 201 Created without the session's Location."},
                      EndpointCase{"createdWithoutAnswer", created("/whip/session/1", "text/plain", ""),
                                   "The server answered HTTP 201 with no SDP answer."},
                      EndpointCase{"createdWithHtml", created("/whip/session/1", "text/html", "<html>hi</html>"),
                                   "The server answered HTTP 201 with a web page, not an SDP answer."},
                      EndpointCase{"createdWithText", created("/whip/session/1", "text/plain", "ok"),
                                   "The server answered HTTP 201 with a body that is not an SDP answer."}),
    [](const auto& info) { return std::string(info.param.name); });

// An endpoint that creates the session: the glasses POSTed an SDP offer with their credential, stream, and end the
// session at its Location when the stream stops.
TEST_F(LoopbackWhipOffer, ACreatedSessionStreamsAndIsDeletedAtTheStop)
{
    server.on("POST", "/live/cam/whip", created("/live/cam/whip/session/7f3a"));
    server.on("DELETE", "/live/cam/whip/session/7f3a", ScriptedResponse::text(200, ""));
    auto out = start(server.url("/live/cam/whip"), "tok-1");
    ASSERT_TRUE(settles([&] { return out->done; })) << "the start did not end";
    EXPECT_EQ(out->status, "streaming") << out->message.value_or("");
    const auto posts = requestsTo("POST");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].header("Content-Type"), "application/sdp");
    EXPECT_EQ(posts[0].header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(posts[0].body.rfind("v=0\r\n", 0), 0u);
    EXPECT_NE(posts[0].body.find("a=sendonly"), std::string::npos);
    EXPECT_TRUE(requestsTo("DELETE").empty());

    bool stopped = false;
    boost::asio::co_spawn(
        loop.io(),
        [](std::shared_ptr<VorlenBluetoothSDK> sdk, bool& stopped) -> awaitable<void> {
            try {
                (void)co_await sdk->stopStream(boost::asio::use_awaitable);
            } catch (const BluetoothSdkError&) {
            }
            stopped = true;
        }(sdk, stopped),
        boost::asio::detached);
    ASSERT_TRUE(settles([&] { return stopped && server.requestCount() >= 2; }));
    const auto deletes = requestsTo("DELETE");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].path, "/live/cam/whip/session/7f3a");
    EXPECT_EQ(deletes[0].header("Authorization"), "Bearer tok-1");
}

} // namespace
} // namespace vorlen::peers
