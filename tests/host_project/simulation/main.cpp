// A host's own test in miniature: the kit on virtual time, with the simulated camera glasses on the simulated
// Bluetooth world. The host's code scans for them, connects through the camera glasses' own driver and asks them
// for Wi-Fi networks; a minute of the kit's time passes in milliseconds.
#include <vorlen/VorlenBluetoothSDK.hpp>
#include <vorlen/platform/Paths.hpp>
#include <vorlen/sdk/VorlenBluetoothSDKAsync.hpp>
#include <vorlen/sim/VorlenSimulation.hpp>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace {

using namespace vorlen;
using namespace std::chrono_literals;

std::string check()
{
    // Settings and files of this run stay in a folder of its own: the host is built two ways, and both runs may go
    // at once.
    const auto root = std::filesystem::temp_directory_path() / ("vorlen-host-tests-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    Paths::setRoot(root);

    TestLoop loop;
    auto world = sim::SimWorld::create();
    world->install();
    auto glasses = peers::makeSimulatedGlasses(*world, "live");

    auto sdk = VorlenBluetoothSDK::create(VorlenBluetoothSDKConfiguration(BluetoothSdkAnalyticsConfiguration(false)));
    // The kit learns that Bluetooth is on from the loop; a scan before that is refused.
    loop.advance(100ms);
    std::vector<Device> found;
    auto session = sdk->scan(DeviceModel::vorlenLive, 10.0, [&](const std::vector<Device>& devices) {
        if (found.empty())
            found = devices;
    });
    if (!loop.advanceUntil([&] { return !found.empty(); }, 20s))
        return "the scan found no camera glasses";
    if (found[0].name() != glasses->name())
        return "the scan found " + found[0].name();

    sdk->connect(found[0]);
    if (!loop.advanceUntil([&] { return sdk->glasses().connected(); }, 60s))
        return "the camera glasses did not connect";

    std::optional<std::size_t> networks;
    std::string failure;
    sdk->requestWifiScan([&](std::exception_ptr error, std::vector<WifiScanResult> results) {
        if (error)
            failure = "the Wi-Fi scan failed";
        networks = results.size();
    });
    if (!loop.advanceUntil([&] { return networks.has_value(); }, 30s))
        return "the Wi-Fi scan did not end";
    if (!failure.empty())
        return failure;
    if (*networks != 3)
        return "the Wi-Fi scan listed " + std::to_string(*networks) + " networks";

    sdk->invalidate();
    sdk.reset();
    loop.advance(1s);
    glasses.reset();
    loop.advance(1s);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return {};
}

} // namespace

int main()
{
    const auto failure = check();
    if (!failure.empty()) {
        std::cerr << "host test failed: " << failure << "\n";
        return 1;
    }
    std::cout << "host test passed: connected to the simulated camera glasses and listed their networks\n";
    return 0;
}
