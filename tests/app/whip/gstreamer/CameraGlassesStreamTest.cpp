#include "WhipTestPublisher.hpp"

#include "app/kit/SimulatedGlassesAppFixture.hpp"
#include "vorlen/sim/peers/live/LiveCameraGlasses.hpp"
#include "whip/WhipFrameSink.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace vorlen::example {
namespace {

using test::CountingSink;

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
}

} // namespace
} // namespace vorlen::example
