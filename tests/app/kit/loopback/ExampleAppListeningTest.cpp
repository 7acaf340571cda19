#include "app/kit/SimulatedGlassesAppFixture.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

namespace vorlen::example {
namespace {

// Stands in for the media pipeline: the proxy in front of it is what the glasses reach.
struct ListeningIdleReceiver : DirectWhipReceiver {
    void start(const std::string&, std::uint16_t) override {}
    void stop() override {}
};

// Whether a connection to `address` at `port` is taken. Linux answers every 127/8 address on the loopback
// interface: a server bound to 127.0.0.1 refuses 127.0.0.2, one bound to every address takes it.
bool accepts(const char* address, std::uint16_t port)
{
    boost::asio::io_context context;
    boost::asio::ip::tcp::socket socket(context);
    boost::system::error_code ec;
    socket.connect({boost::asio::ip::make_address(address), port}, ec);
    return !ec;
}

std::uint16_t portOf(const std::string& url)
{
    const auto hostEnd = url.find(':', url.find("://") + 3);
    return static_cast<std::uint16_t>(std::stoi(url.substr(hostEnd + 1)));
}

// The run's kind: glasses on the simulated Bluetooth, or on this host's adapter.
class ExampleAppListeningTest : public SimulatedGlassesAppTest, public ::testing::WithParamInterface<bool> {};

// Glasses on the simulated Bluetooth run in the app's own process: the photo receiver and the WHIP proxy they are
// given listen on the loopback address only. Glasses on this host's adapter reach the phone over the network, so
// there both listen on every address.
TEST_P(ExampleAppListeningTest, TheSimulatedRunListensOnLoopbackAndTheAdapterRunOnEveryAddress)
{
    const bool hostAdapter = GetParam();
    ExampleAppOptions options = quietOptions();
    if (hostAdapter)
        options.installBluetooth = [] {}; // the simulated world stays under the kit; only the run's kind differs
    else
        options.localAddress = nullptr; // the run's own choice
    options.photoReceiverPorts = {0};
    options.whipReceiver = std::make_shared<ListeningIdleReceiver>();
    options.directStreamPortPairs = {{0, 0}};
    ASSERT_NO_FATAL_FAILURE(createAndConnect(std::move(options)));

    vm().captureAndUpload();
    loop.poll();
    ASSERT_TRUE(vm().phonePhotoServerRunning.get()) << vm().cameraStatus.get();
    const auto photoUrl = vm().phonePhotoUploadUrl.get();
    EXPECT_EQ(photoUrl.rfind("http://127.0.0.1:", 0), 0u) << photoUrl;
    EXPECT_TRUE(accepts("127.0.0.1", portOf(photoUrl)));
    EXPECT_EQ(accepts("127.0.0.2", portOf(photoUrl)), hostAdapter);

    reportGlassesWifi();
    vm().toggleStream();
    loop.poll();
    ASSERT_TRUE(vm().directStreamReceiverRunning.get()) << vm().streamStatus.get();
    const auto whipUrl = vm().directStreamWhipUrl.get();
    EXPECT_EQ(whipUrl.rfind("http://127.0.0.1:", 0), 0u) << whipUrl;
    EXPECT_TRUE(accepts("127.0.0.1", portOf(whipUrl)));
    EXPECT_EQ(accepts("127.0.0.2", portOf(whipUrl)), hostAdapter);
}

INSTANTIATE_TEST_SUITE_P(Runs, ExampleAppListeningTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "HostAdapter" : "SimulatedBluetooth"; });

} // namespace
} // namespace vorlen::example
