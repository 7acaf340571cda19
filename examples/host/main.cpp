// A host application in miniature: it knows the kit only through the installed umbrella header. It starts the kit's
// loop on a thread of its own, creates the kit, becomes its delegate, scans for the simulated glasses, connects,
// shows a text, reads the glasses' state and shuts down. Every wait is bounded.
//
// It talks to the simulated glasses only, which need no Bluetooth, so it runs on a machine without an adapter or a
// system bus: unless VORLEN_BLUETOOTH is set, it sets it to "simulated", which keeps the kit off BlueZ (the phone
// side then reads as a machine without Bluetooth). VORLEN_BLUETOOTH=bluez lets the kit reach this machine's adapter.
#include <vorlen/VorlenBluetoothSDK.hpp>
#include <vorlen/sdk/VorlenBluetoothSDKAsync.hpp>

#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef VORLEN_HAS_FACADE

// A kit built without its facade offers the main loop and the value types only.
int main()
{
    vorlen::Runtime runtime;
    vorlen::RuntimeThread loop(runtime);
    const int ran = runtime.runSync([] { return 1; });
    std::cout << "host ran " << ran << " task\n";
    return ran == 1 ? 0 : 1;
}

#else

namespace {

using namespace vorlen;
using namespace std::chrono_literals;

// Hears the kit on its main loop and lets the host thread wait, bounded, for what it heard.
class HostDelegate : public VorlenBluetoothSDKDelegate {
public:
    void didUpdateGlasses(VorlenBluetoothSDK&, const GlassesRuntimeState& glasses) override
    {
        note([&] {
            ++glassesUpdates;
            connected = glasses.connected();
        });
    }
    void didStopScan(VorlenBluetoothSDK&, ScanStopReason reason) override
    {
        note([&] { scanCompleted = scanCompleted || reason == ScanStopReason::completed; });
    }
    void didChangeDefaultDevice(VorlenBluetoothSDK&, const std::optional<Device>& device) override
    {
        note([&] { defaultName = device ? device->name() : ""; });
    }

    void forgetLink()
    {
        note([&] { connected = false; });
    }
    bool waitUntil(const std::function<bool(const HostDelegate&)>& done)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 20s, [&] { return done(*this); });
    }

    int glassesUpdates = 0;
    bool connected = false;
    bool scanCompleted = false;
    std::string defaultName;

private:
    void note(const std::function<void()>& change)
    {
        {
            std::lock_guard lock(mutex);
            change();
        }
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
};

// The completion handler of an asynchronous kit call, and the future the host thread waits on.
struct Completion {
    std::shared_ptr<std::promise<void>> promise = std::make_shared<std::promise<void>>();
    std::function<void(std::exception_ptr)> handler()
    {
        return [promise = promise](std::exception_ptr error) {
            if (error)
                promise->set_exception(error);
            else
                promise->set_value();
        };
    }
    void wait()
    {
        auto future = promise->get_future();
        if (future.wait_for(20s) != std::future_status::ready)
            throw std::runtime_error("a kit call did not complete");
        future.get();
    }
};

// The host's own code, on its own thread: everything below may be called from any thread but the loop's.
std::string script(Runtime& runtime)
{
    auto sdk = VorlenBluetoothSDK::create(VorlenBluetoothSDKConfiguration(BluetoothSdkAnalyticsConfiguration(false)));
    auto delegate = std::make_shared<HostDelegate>();
    sdk->setDelegate(delegate);

    // A scan of a model that needs Bluetooth throws BluetoothSdkError at once when the phone side cannot scan (here,
    // with no adapter, "bluetooth_unsupported" or "bluetooth_not_ready"); the simulated model needs none.
    auto scanned = std::make_shared<std::promise<std::size_t>>();
    auto scanDone = scanned->get_future();
    std::shared_ptr<ScanSession> session;
    try {
        session = sdk->scan(
            DeviceModel::simulated, 0.5, [](const std::vector<Device>&) {},
            [scanned](const std::vector<Device>& devices) { scanned->set_value(devices.size()); });
    } catch (const BluetoothSdkError& e) {
        return "the scan was refused: " + e.message();
    }
    if (scanDone.wait_for(20s) != std::future_status::ready)
        return "the scan session did not end";
    if (!delegate->waitUntil([](const HostDelegate& d) { return d.scanCompleted; }))
        return "the delegate heard no end of the scan";

    // The scan lists no simulated device: scanning for them links them at once. Connecting drops that link and makes
    // a new one, and every state the delegate heard before the call has been delivered by the time it returns.
    sdk->connect(Device({.model = DeviceModel::simulated, .name = "Simulated Glasses"}));
    delegate->forgetLink();
    if (!delegate->waitUntil([](const HostDelegate& d) { return d.connected; }))
        return "the delegate never saw the simulated glasses connected";
    if (!delegate->waitUntil([](const HostDelegate& d) { return d.defaultName == "Simulated Glasses"; }))
        return "the connected glasses were not reported as the default device";

    Completion shown;
    sdk->displayText("Hello from the host", 0, 0, 24, shown.handler());
    shown.wait();

    // The state getters read the kit's store, which belongs to the loop: the host reads them there.
    const auto status = runtime.runSync([&] { return sdk->glassesStatus(); });
    if (!status.connected())
        return "the kit's glasses status does not say connected";
    std::cout << "glasses connected: " << (status.connected() ? "yes" : "no") << "\n";

    sdk->disconnect();
    if (!delegate->waitUntil([](const HostDelegate& d) { return !d.connected; }))
        return "the glasses did not disconnect";
    // Shutting down: close the kit, then drop it; its last release destroys it on the loop.
    sdk->invalidate();
    sdk.reset();
    return "";
}

} // namespace

int main()
{
    // The simulated glasses need no Bluetooth; the host's own setting wins.
    if (::setenv("VORLEN_BLUETOOTH", "simulated", 0) == 0 &&
        std::string(std::getenv("VORLEN_BLUETOOTH")) == "simulated")
        std::cout << "VORLEN_BLUETOOTH=simulated: the kit stays off BlueZ (VORLEN_BLUETOOTH=bluez uses the adapter)\n";
    // Nothing leaves the machine: no update check or analytics address.
    CloudSettings::override(CloudSettings{});
    std::string failure;
    {
        // The kit's loop runs on a thread of its own until the end of this block.
        RuntimeThread loop;
        try {
            failure = script(loop.runtime());
        } catch (const std::exception& e) {
            failure = std::string("the host script threw: ") + e.what();
        }
    }
    if (!failure.empty()) {
        std::cerr << "host failed: " << failure << "\n";
        return 1;
    }
    std::cout << "host scanned, connected, showed text, read the state and disconnected\n";
    return 0;
}

#endif
