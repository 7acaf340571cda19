#pragma once

#include "core/DirectStream.hpp"

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlen {
namespace http {
class HttpClient;
}
class AudioBackend;
class Defaults;
class VorlenBluetoothSDK;
} // namespace vorlen

namespace vorlen::example {

class BluetoothViewModel;
class PhonePhotoReceiver;
class UrlOpener;
class Pasteboard;
class KitExampleSdk;
class SimulatedPhoneBluetooth;
class StreamProbes;

struct ExampleAppOptions {
    // Off in tests: nothing then leaves the machine.
    bool analytics = true;
    // Plays recordings through the PulseAudio server when one answers; without it playback reports no output.
    bool systemAudio = true;
    // The computer's audio in place of the PulseAudio server's, e.g. a simulated one in tests.
    std::shared_ptr<AudioBackend> audio;
    // How `systemAudio` connects to the sound server, throwing when none answers; PulseAudio's default server when
    // empty.
    std::function<std::shared_ptr<AudioBackend>()> connectSystemAudio;
    // The standard store when null; must outlive the app.
    Defaults* defaults = nullptr;
    // Reads the process environment when empty.
    std::function<std::optional<std::string>(const std::string& name)> environment;
    // The direct-to-phone stream's receiver, port pairs and LAN address; the app's own when empty.
    std::shared_ptr<DirectWhipReceiver> whipReceiver;
    std::vector<DirectStreamPortPair> directStreamPortPairs;
    std::function<std::optional<std::string>()> localAddress;
    // The phone's photo receiver and its ports, the client for the media and gallery servers, and the gallery's
    // port; the app's own when empty.
    std::shared_ptr<PhonePhotoReceiver> photoReceiver;
    std::vector<std::uint16_t> photoReceiverPorts;
    http::HttpClient* httpClient = nullptr;
    std::uint16_t galleryPort = 0;
    // The media server checks and preview probes; plain HTTP ones when null.
    std::shared_ptr<StreamProbes> streamProbes;
    // When empty, web addresses go to the desktop's opener (xdg-open).
    std::shared_ptr<UrlOpener> urlOpener;
    // Where copied text goes; kept in memory only when empty.
    std::shared_ptr<Pasteboard> pasteboard;
    // The model whose simulated glasses are around ("live", "g1", ...; "simulated" or empty: the kit's own), and
    // whether they become the default device when none is saved.
    std::string simulatedModel;
    bool saveSimulatedDefault = false;
    // Puts another Bluetooth under the kit (this host's adapter) once the simulated one is set up and before the kit
    // starts, so that the kit's watcher of Bluetooth is made on it; none when empty.
    std::function<void()> installBluetooth;
    // Publishes the camera glasses' stream to the WHIP address of its start message and tells how it went, which the
    // glasses report; none when empty.
    StreamPublish publishStream;
    std::function<void()> stopPublishing;
};

// The app's kit, its adapter and the view model, on the simulated phone Bluetooth where the kit's simulated glasses
// and the simulated glasses of the model asked for can be scanned for and connected. Create, use and destroy on the
// kit's main loop.
class ExampleApp {
public:
    static std::unique_ptr<ExampleApp> createOnSimulatedGlasses(ExampleAppOptions options = {});
    // Drops the view model, disconnects the glasses and the ring, and closes the kit on a later turn of the main loop.
    ~ExampleApp();
    ExampleApp(const ExampleApp&) = delete;
    ExampleApp& operator=(const ExampleApp&) = delete;

    BluetoothViewModel& viewModel() const { return *viewModel_; }
    const std::shared_ptr<BluetoothViewModel>& sharedViewModel() const { return viewModel_; }
    VorlenBluetoothSDK& kit() const;
    SimulatedPhoneBluetooth& phoneBluetooth() const { return *bluetooth_; }
    // Ready once the app's end has let the simulated Bluetooth go, on the main loop some turns after the destructor
    // (at most a little past the 1 s a driver keeps the glasses' links for its last writes); broken when the loop
    // stops first.
    std::shared_future<void> ended() const { return endedFuture_; }

private:
    ExampleApp() = default;

    std::shared_ptr<SimulatedPhoneBluetooth> bluetooth_;
    std::shared_ptr<KitExampleSdk> sdk_;
    std::shared_ptr<BluetoothViewModel> viewModel_;
    std::shared_ptr<std::promise<void>> ended_ = std::make_shared<std::promise<void>>();
    std::shared_future<void> endedFuture_ = ended_->get_future().share();
};

} // namespace vorlen::example
