// The simulated glasses' encoder publishing on real media pipelines and loopback sockets, in real time: the wait for
// its first caps, ICE gathering and the request share one deadline.
#include "whip/WhipTestPublisher.hpp"
#include "support/HttpFixture.hpp"

#include <gtest/gtest.h>

#include <gst/gst.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace vorlen::example {
namespace {

using namespace std::chrono_literals;

class WhipTestPublisherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gst_init(nullptr, nullptr);
        publisher = std::make_unique<WhipTestPublisher>();
        server.on("POST", "/whip",
                  vorlen::test::ScriptedResponse{.mode = vorlen::test::ScriptedResponse::Mode::neverAnswer});
        server.start();
    }
    // Why the publish opened no session.
    std::optional<std::string> publish(std::chrono::milliseconds limit)
    {
        try {
            return whipRefusalOf(publisher->publishTo(server.url("/whip"), limit));
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    }
    vorlen::test::HttpFixture server;
    std::unique_ptr<WhipTestPublisher> publisher; // made once the media library runs
};

// A publish whose time is gone by its first step ends in that step, in words, and sends the endpoint nothing.
TEST_F(WhipTestPublisherTest, APublishWithNoTimeLeftSaysWhichStepRanOutAndSendsNothing)
{
    const auto reason = publish(0ms);
    ASSERT_TRUE(reason);
    EXPECT_TRUE(*reason == "The encoder gave no video and sound before the stream start's time ran out." ||
                *reason == "ICE gathered no complete set of candidates before the stream start's time ran out." ||
                *reason == "The request timed out.")
        << *reason;
    EXPECT_EQ(server.requestCount(), 0u);
}

// The request of a publish has what the offer left of the publish's time, not a time of its own on top.
TEST_F(WhipTestPublisherTest, TheRequestToAnEndpointThatNeverAnswersEndsAtThePublishsDeadline)
{
    const auto limit = 2s;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(publish(limit), "The request timed out.");
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(server.waitForRequests(1)) << "the offer never went out";
    // Well short of the request's own ten seconds even on a loaded machine: the deadline is the publish's.
    EXPECT_LT(took, whipRequestLimit);
}

} // namespace
} // namespace vorlen::example
