#include "core/ExampleApp.hpp"

#include "core/BluetoothViewModel.hpp"
#include "core/KitExampleSdk.hpp"
#include "core/SimulatedPhoneBluetooth.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/audio/AudioBackend.hpp"
#include "vorlen/platform/audio/pulse/PulseAudioBackend.hpp"

#include <exception>

namespace vorlen::example {

namespace {
std::shared_ptr<AudioBackend> connectSystemAudio()
{
    try {
        auto backend = PulseAudioBackend::connect(std::nullopt, "VorlenSdkExample");
        AudioBackend::install(backend);
        return backend;
    } catch (const std::exception& e) {
        Log::write(LogLevel::notice, "VorlenSdkExample", "audio",
                   std::string("no audio server, recordings will not play: ") + e.what());
        return nullptr;
    }
}
} // namespace

std::unique_ptr<ExampleApp> ExampleApp::createOnSimulatedGlasses(ExampleAppOptions options)
{
    std::unique_ptr<ExampleApp> app(new ExampleApp());
    app->bluetooth_ = std::make_shared<SimulatedPhoneBluetooth>();
    auto audio = options.systemAudio ? connectSystemAudio() : nullptr;
    auto kit = VorlenBluetoothSDK::create(
        VorlenBluetoothSDKConfiguration(BluetoothSdkAnalyticsConfiguration(options.analytics)));
    app->sdk_ = KitExampleSdk::create(std::move(kit));

    BluetoothViewModelEnvironment environment;
    environment.sdk = app->sdk_;
    environment.defaults = options.defaults;
    environment.environment = std::move(options.environment);
    environment.whipReceiver = std::move(options.whipReceiver);
    environment.directStreamPortPairs = std::move(options.directStreamPortPairs);
    environment.localAddress = std::move(options.localAddress);
    environment.photoReceiver = std::move(options.photoReceiver);
    environment.photoReceiverPorts = std::move(options.photoReceiverPorts);
    environment.httpClient = options.httpClient;
    if (options.galleryPort)
        environment.galleryPort = options.galleryPort;
    environment.audioRoute = makeBackendPlaybackRoute(audio);
    environment.players = makeBackendWavPlayerFactory(audio);
    app->viewModel_ = BluetoothViewModel::create(std::move(environment));
    return app;
}

ExampleApp::~ExampleApp()
{
    viewModel_.reset();
    sdk_.reset();
    // The simulated Bluetooth stays until the kit has closed on the turn the view model asked for.
    Runtime::shared().post([bluetooth = std::move(bluetooth_)] { (void)bluetooth; });
}

VorlenBluetoothSDK& ExampleApp::kit() const
{
    return sdk_->kit();
}

} // namespace vorlen::example
