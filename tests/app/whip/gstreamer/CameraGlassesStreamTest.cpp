#include "WhipTestPublisher.hpp"

#include "app/kit/SimulatedGlassesAppFixture.hpp"
#include "support/HttpFixture.hpp"
#include "vorlen/sim/peers/live/LiveCameraGlasses.hpp"
#include "whip/WhipFrameSink.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace vorlen::example {
namespace {

using test::CountingSink;

// The names of this process's threads.
std::set<std::string> threadNames()
{
    std::set<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name))
            names.insert(name);
    }
    return names;
}

// This process's children that run the publisher's helper program, zombies included.
std::vector<pid_t> publisherHelpers()
{
    std::vector<pid_t> helpers;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream file(entry.path() / "stat");
        std::string stat;
        if (!std::getline(file, stat) || stat.find("(vorlen_whip_tes)") == std::string::npos)
            continue;
        // pid (comm) state ppid ...
        std::istringstream rest(stat.substr(stat.rfind(')') + 1));
        std::string state;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == ::getpid())
            helpers.push_back(static_cast<pid_t>(std::stoi(entry.path().filename().string())));
    }
    return helpers;
}

// What a process's descriptors refer to ("pipe:[123]", "socket:[456]", paths).
std::set<std::string> descriptorTargets(pid_t pid)
{
    std::set<std::string> targets;
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        targets.insert(std::filesystem::read_symlink(fd.path(), error).string());
    return targets;
}

// The app beside the simulated camera glasses with its real receiver on 127.0.0.1; the glasses publish their test
// picture and tone on a stream start, as --simulate live does.
class CameraGlassesStreamTest : public SimulatedGlassesAppTest {
protected:
    void SetUp() override
    {
        receiver->setFrameSink(sink);
        ExampleAppOptions options = quietOptions();
        options.whipReceiver = receiver;
        options.directStreamPortPairs = {{0, 0}};
        auto publisher = makeTestStreamPublisher();
        options.publishStream = [this, publish = publisher.publish](const std::string& url,
                                                                    StreamPublishVerdict verdict) {
            published.push_back(url);
            publish(url, std::move(verdict));
        };
        options.stopPublishing = publisher.stop;
        ASSERT_NO_FATAL_FAILURE(createAndConnectTo("live", std::move(options)));
        vm().sendWifiCredentials("Home", "secret-1", true);
        ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesWifiConnected(); }, std::chrono::seconds(20)));
    }

    // Virtual time moves on while the media threads work in real time.
    bool waitFor(const std::function<bool()>& done, int realSeconds = 30)
    {
        for (int i = 0; i < realSeconds * 10; ++i) {
            loop.advance(std::chrono::milliseconds(100));
            if (loop.runUntil(done, std::chrono::milliseconds(100)))
                return true;
        }
        return false;
    }

    std::vector<std::string> published;
    std::shared_ptr<CountingSink> sink = std::make_shared<CountingSink>();
    std::shared_ptr<DirectWhipReceiver> receiver = makeDefaultWhipReceiver();
};

TEST_F(CameraGlassesStreamTest, AStartPublishesTheGlassesPictureToThePhoneAndEndStreamReturnsToIdle)
{
    // A descriptor the app holds open across the start (as its servers' sockets are).
    int held[2];
    ASSERT_EQ(::pipe(held), 0);
    const auto heldTarget = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(held[0])).string();
    vm().toggleStream();
    ASSERT_TRUE(waitFor([&] { return !published.empty(); })) << vm().streamStatus.get();
    EXPECT_EQ(published[0], vm().directStreamWhipUrl.get());
    ASSERT_TRUE(waitFor([&] { return sink->frames > 20; })) << vm().streamStatus.get();
    // The glasses' encoder and test sources run in a process of their own, as on real glasses, not in the app's.
    const auto helpers = publisherHelpers();
    ASSERT_EQ(helpers.size(), 1u);
    // None of the app's descriptors goes with it: a socket it kept would outlive the app and hold its port.
    EXPECT_FALSE(descriptorTargets(helpers.front()).contains(heldTarget)) << "the helper holds " << heldTarget;
    ::close(held[0]);
    ::close(held[1]);
    for (const auto& name : threadNames())
        EXPECT_EQ(name.find("testsrc"), std::string::npos) << name;
    ASSERT_TRUE(waitFor([&] { return vm().streamStatus.get() == "WebRTC direct phone live"; }))
        << vm().streamStatus.get();
    EXPECT_TRUE(vm().streamPreviewReady.get());

    vm().toggleStream();
    ASSERT_TRUE(loop.runUntil(
        [&] {
            loop.advance(std::chrono::milliseconds(100));
            return !vm().streamRequested.get() && !vm().directStreamReceiverRunning.get();
        },
        std::chrono::seconds(30)))
        << vm().streamStatus.get();
    // The stop ended the helper, and it was reaped.
    EXPECT_TRUE(waitFor([&] { return publisherHelpers().empty(); }, 10));
}

// The glasses' encoder, in its own process, hands its verdict back to the glasses: a server stream to an endpoint that
// opens no session ends with the reason the glasses report, not with "streaming" and no picture.
TEST_F(CameraGlassesStreamTest, AServerStreamToAnEndpointThatOpensNoSessionEndsWithTheGlassesReason)
{
    using vorlen::test::ScriptedResponse;
    const char* const answer = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
    struct Case {
        const char* name;
        ScriptedResponse reply;
        std::string reason;
    };
    const Case cases[] = {
        {"okWithoutAnswer", ScriptedResponse::text(200, ""), "The server answered HTTP 200 with no SDP answer."},
        {"createdWithoutLocation",
         ScriptedResponse{.status = 201, .headers = {{"Content-Type", "application/sdp"}}, .body = answer},
         "The server answered 201 Created without the session's Location."},
    };
    vorlen::test::HttpFixture server;
    server.start();
    vm().setStreamCloudServerEnabled(true);
    ASSERT_TRUE(waitFor([&] { return vm().streamCloudServerEnabled.get(); }));
    vm().setStreamUrl(server.url("/live/key-5ec7e7/whip"));
    ASSERT_TRUE(waitFor([&] { return vm().streamUrl.get() == server.url("/live/key-5ec7e7/whip"); }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("POST", "/live/key-5ec7e7/whip", c.reply);
        const auto offers = published.size();
        vm().toggleStream();
        ASSERT_TRUE(waitFor([&] { return published.size() > offers && !vm().streamStartPending.get(); }))
            << vm().streamStatus.get();
        EXPECT_EQ(vm().streamStatus.get(), "Stream failed: Could not publish to WHIP endpoint 127.0.0.1:" +
                                               std::to_string(server.port()) + ": " + c.reason);
        EXPECT_FALSE(vm().streamRequested.get());
        EXPECT_FALSE(vm().streamStartedAt.get());
    }
    // Each start was one offer, and no session was left to end.
    for (const auto& request : server.requests())
        EXPECT_NE(request.method, "DELETE");
    EXPECT_TRUE(waitFor([&] { return publisherHelpers().empty(); }, 10));
}

} // namespace
} // namespace vorlen::example
