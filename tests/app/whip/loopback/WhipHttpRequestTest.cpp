// The simulated glasses' encoder's WHIP request on real loopback sockets: one deadline for the connect, the offer and
// the answer, and what it makes of an endpoint's awkward answers, in the same words as the camera glasses' own client.
#include "sim/peers/loopback/CameraGlassesLink.hpp"
#include "support/HttpFixture.hpp"
#include "whip/WhipTestPublisher.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vorlen::example {
namespace {

using namespace std::chrono_literals;
using test::ScriptedResponse;

// An SDP answer as a WHIP endpoint gives it (WHIP draft 16, "Ingest session set up": "201 Created" with
// content type application/sdp, the answer as the body and a Location).
const char* const sdpAnswer = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
                              "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:0\r\na=recvonly\r\n";
const char* const offer = "v=0\r\no=- 2 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";

ScriptedResponse created(std::optional<std::string> location, std::string type = "application/sdp",
                         std::string body = sdpAnswer)
{
    ScriptedResponse response{.status = 201, .headers = {{"Content-Type", type}}, .body = std::move(body)};
    if (location)
        response.headers.emplace_back("Location", *location);
    return response;
}

// Header lines enough that, one every 100 ms, they take far longer than the request may.
ScriptedResponse trickled()
{
    ScriptedResponse response{.status = 201, .pause = 100ms, .mode = ScriptedResponse::Mode::trickleHeaders};
    for (int i = 0; i < 20; ++i)
        response.headers.emplace_back("X-Slow-" + std::to_string(i), "1");
    return response;
}

// The request's reason for having no session: why it got no answer, or why the answer opens none; nothing when it
// opens one.
std::optional<std::string> outcomeOf(std::uint16_t port, std::chrono::milliseconds limit)
{
    try {
        return whipRefusalOf(
            whipHttpRequest("127.0.0.1", port, "POST", "/live/cam/whip", "application/sdp", offer, limit));
    } catch (const WhipHttpError& error) {
        return std::string(error.what());
    }
}

struct EndpointCase {
    const char* name;
    std::optional<ScriptedResponse> answer; // none: nothing listens
    std::chrono::milliseconds limit;
    std::optional<std::string> reason; // none: a session opens
};

class AwkwardWhipEndpoint : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(AwkwardWhipEndpoint, TheRequestEndsWithinItsDeadlineWithTheGlassesReason)
{
    const auto& c = GetParam();
    test::HttpFixture server;
    std::uint16_t port = 0;
    if (c.answer) {
        server.on("POST", "/live/cam/whip", *c.answer);
        server.start();
        port = server.port();
    } else {
        port = peers::closedPort();
    }
    EXPECT_EQ(outcomeOf(port, c.limit), c.reason);
    if (c.answer) {
        // The offer went out whole, as the WHIP text has it: a POST of "application/sdp" with the offer as the body.
        ASSERT_EQ(server.requestCount(), 1u);
        const auto request = server.requests().front();
        EXPECT_EQ(request.header("Content-Type"), "application/sdp");
        EXPECT_EQ(request.body, offer);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Endpoints, AwkwardWhipEndpoint,
    ::testing::Values(
        EndpointCase{"nothingListens", std::nullopt, 5s, "Could not connect to the server."},
        EndpointCase{"neverAnswers", ScriptedResponse{.mode = ScriptedResponse::Mode::neverAnswer}, 300ms,
                     "The request timed out."},
        // Each line comes well within the deadline; all of them do not.
        EndpointCase{"tricklesItsAnswer", trickled(), 500ms, "The request timed out."},
        EndpointCase{"closesWithoutAnswer", ScriptedResponse{.mode = ScriptedResponse::Mode::closeWithoutAnswer}, 5s,
                     "The network connection was lost."},
        EndpointCase{"dropsMidAnswer",
                     ScriptedResponse{.status = 201,
                                      .headers = {{"Content-Type", "application/sdp"}, {"Location", "/s/1"}},
                                      .body = sdpAnswer,
                                      .mode = ScriptedResponse::Mode::dropMidBody},
                     5s, "The network connection was lost."},
        // A 200 is not the "201 Created" of a session, SDP or not; the words say what was wrong, as the glasses'
        // own client says it.
        EndpointCase{"okWithoutAnswer", ScriptedResponse::text(200, ""), 5s,
                     "The server answered HTTP 200 with no SDP answer."},
        EndpointCase{"okWithText", ScriptedResponse::text(200, "ok"), 5s,
                     "The server answered HTTP 200 with a body that is not an SDP answer."},
        EndpointCase{"okWithPage", ScriptedResponse::text(200, "<html><body>Player</body></html>", "text/html"), 5s,
                     "The server answered HTTP 200 with a web page, not an SDP answer."},
        EndpointCase{"okWithAnswer", ScriptedResponse::text(200, sdpAnswer, "application/sdp"), 5s,
                     "The server answered HTTP 200 instead of 201 Created, so no session was opened."},
        EndpointCase{"unauthorized", ScriptedResponse::text(401, "Unauthorized"), 5s,
                     "The server refused the offer: HTTP 401 Unauthorized."},
        EndpointCase{"createdWithoutLocation", created(std::nullopt), 5s,
                     "The server answered 201 Created without the session's Location."},
        EndpointCase{"createdWithHtml", created("/s/1", "text/html", "<html>hi</html>"), 5s,
                     "The server answered HTTP 201 with a web page, not an SDP answer."},
        EndpointCase{"createdEmpty", created("/s/1", "application/sdp", ""), 5s,
                     "The server answered HTTP 201 with no SDP answer."},
        EndpointCase{"created", created("/s/1", "application/sdp; charset=utf-8"), 5s, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A server that answers in something other than HTTP, then closes.
TEST(WhipHttpRequestTest, AnAnswerThatIsNotHttpIsToldSo)
{
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    const auto port = acceptor.local_endpoint().port();
    std::thread server([&] {
        auto socket = acceptor.accept();
        asio::streambuf request;
        boost::system::error_code ec;
        asio::read_until(socket, request, "\r\n\r\n", ec);
        asio::write(socket, asio::buffer(std::string("<html><body>Hello</body></html>\r\n\r\n")), ec);
    });
    EXPECT_EQ(outcomeOf(port, 5s), "The server's answer is not HTTP.");
    server.join();
}

// A host name is looked up, an address is not. The resolvers here stand for the system's without its network
// lookups: what it finds for a name, nothing, an address where nothing listens before the one that does, or no answer
// in time; "localhost" goes to the system's own, which finds it in its hosts file.
struct HostCase {
    const char* name;
    std::string host;
    std::vector<std::string> found; // what the resolver finds for the host
    bool resolverAnswers;           // false: it answers only after the request has given up
    std::optional<std::string> reason;
    int lookups; // how often the resolver was asked
};

class WhipHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(WhipHost, ANameIsLookedUpWithinTheDeadlineAndAnAddressIsUsedAsItIs)
{
    const auto& c = GetParam();
    test::HttpFixture server;
    server.on("POST", "/whip", created("/s/1"));
    server.start();
    struct Asked {
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
        std::vector<std::string> hosts;
    };
    auto asked = std::make_shared<Asked>();
    const WhipHostResolver resolver = [asked, c](const std::string& host) {
        std::unique_lock lock(asked->mutex);
        asked->hosts.push_back(host);
        if (!c.resolverAnswers)
            asked->released.wait_for(lock, 10s, [&] { return asked->release; });
        return c.found;
    };
    std::optional<std::string> reason;
    try {
        reason = whipRefusalOf(
            whipHttpRequest(c.host, server.port(), "POST", "/whip", "application/sdp", offer, 500ms, resolver));
    } catch (const WhipHttpError& error) {
        reason = error.what();
    }
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(server.requestCount(), c.reason ? 0u : 1u);
    std::lock_guard lock(asked->mutex);
    EXPECT_EQ(asked->hosts.size(), static_cast<std::size_t>(c.lookups));
    if (c.lookups) {
        EXPECT_EQ(asked->hosts.front(), c.host);
    }
    asked->release = true;
    asked->released.notify_all();
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, WhipHost,
    ::testing::Values(
        HostCase{"address", "127.0.0.1", {}, true, std::nullopt, 0},
        HostCase{"name", "whip.example.net", {"127.0.0.1"}, true, std::nullopt, 1},
        // Tried in the resolver's order: an address that refuses the connect gives way to the next.
        HostCase{"nameWithAddressesInTurn", "whip.example.net", {"::1", "127.0.0.1"}, true, std::nullopt, 1},
        HostCase{"nameOfNoServer",
                 "whip.example.net",
                 {},
                 true,
                 "A server with the specified hostname could not be found.",
                 1},
        HostCase{"nameAnsweredTooLate", "whip.example.net", {"127.0.0.1"}, false, "The request timed out.", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Whether the machine's own host table names localhost: only then does the lookup stay on the machine (a fresh root
// may have no table, and the resolver would ask the network).
bool hostsFileNamesLocalhost()
{
    std::ifstream hosts("/etc/hosts");
    std::string line;
    while (std::getline(hosts, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string address, name;
        words >> address;
        while (words >> name)
            if (name == "localhost")
                return true;
    }
    return false;
}

TEST(WhipHttpRequestTest, LocalhostIsFoundByTheSystemsResolver)
{
    if (!hostsFileNamesLocalhost())
        GTEST_SKIP() << "/etc/hosts names no localhost on this machine";
    const auto found = systemWhipHostResolver("localhost");
    EXPECT_TRUE(std::find(found.begin(), found.end(), "127.0.0.1") != found.end() ||
                std::find(found.begin(), found.end(), "::1") != found.end())
        << found.size() << " addresses";
    test::HttpFixture server;
    server.on("POST", "/whip", created("/s/1"));
    server.start();
    EXPECT_EQ(whipHttpRequest("localhost", server.port(), "POST", "/whip", "application/sdp", offer).status, 201);
}

} // namespace
} // namespace vorlen::example
