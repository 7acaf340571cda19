#include "WhipTestPublisher.hpp"

#include "app/kit/SimulatedGlassesAppFixture.hpp"
#include "vorlen/sim/peers/live/LiveCameraGlasses.hpp"
#include "whip/WhipFrameSink.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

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
int publisherHelpers()
{
    int count = 0;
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
            ++count;
    }
    return count;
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
        options.publishStream = [this, publish = publisher.publish](const std::string& url) {
            published.push_back(url);
            publish(url);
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
    vm().toggleStream();
    ASSERT_TRUE(waitFor([&] { return !published.empty(); })) << vm().streamStatus.get();
    EXPECT_EQ(published[0], vm().directStreamWhipUrl.get());
    ASSERT_TRUE(waitFor([&] { return sink->frames > 20; })) << vm().streamStatus.get();
    // The glasses' encoder and test sources run in a process of their own, as on real glasses, not in the app's.
    EXPECT_EQ(publisherHelpers(), 1);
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
    EXPECT_TRUE(waitFor([&] { return publisherHelpers() == 0; }, 10));
}

} // namespace
} // namespace vorlen::example
