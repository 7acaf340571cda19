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
    Endpoint endpoint(sessions);
    const auto port = endpoint.listen(0);

    RawSocketClient post(port);
    post.send(request("POST", "/whip/endpoint?token=t", offerSdp));
    {
        std::unique_lock lock(sessions.mutex);
        ASSERT_TRUE(sessions.changed.wait_for(lock, std::chrono::seconds(10), [&] { return sessions.negotiating; }));
    }
    // A second offer meanwhile is refused at once; the running session can still be ended.
    RawSocketClient second(port);
    second.send(request("POST", "/whip/endpoint", offerSdp));
    EXPECT_EQ(test::parseResponse(second.readUntilClosed()).status, 503);
    RawSocketClient remove(port);
    remove.send(request("DELETE", "/whip/endpoint/s0"));
    auto removed = test::parseResponse(remove.readUntilClosed(std::chrono::seconds(10)));
    EXPECT_EQ(removed.status, 200) << "the DELETE waited behind the offer";

    sessions.release();
    auto created = test::parseResponse(post.readUntilClosed());
    EXPECT_EQ(created.status, 201);
    EXPECT_EQ(created.header("Location"), "/whip/endpoint/s1?token=t");
}

} // namespace
} // namespace vorlen::example::whip
