#include "core/ExampleApp.hpp"

#include "core/BluetoothViewModel.hpp"
#include "core/ExampleStorage.hpp"
#include "core/KitExampleSdk.hpp"
#include "core/SimulatedPhoneBluetooth.hpp"
#include "core/StatusLabels.hpp"
#include "vorlen/manager/seam/ClearHold.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/audio/AudioBackend.hpp"
#include "vorlen/platform/audio/pulse/PulseAudioBackend.hpp"
#include "vorlen/types/Device.hpp"

#include <exception>

namespace vorlen::example {

namespace {
// How often the app looks again for a sound server that was not there.
constexpr std::chrono::seconds soundServerRetry{3};

std::shared_ptr<AudioBackend> connectPulseAudio()
{
    auto backend = PulseAudioBackend::connect(std::nullopt, "VorlenSdkExample");
    AudioBackend::install(backend);
    return backend;
}

// The system's sound server: the first failure is told once, the tries after it are quiet until one answers. One that
// goes away is told, and no longer the kit's: as at start, none is installed until the next one answers.
std::shared_ptr<SoundServerConnection> connectSystemAudio(SoundServerConnection::Connect connect,
                                                          std::function<void()> found, std::function<void()> lost)
{
    auto tries = std::make_shared<int>(0);
    auto answered = std::make_shared<std::weak_ptr<AudioBackend>>();
    auto told = [connect = std::move(connect), tries, answered]() -> std::shared_ptr<AudioBackend> {
        const bool first = (*tries)++ == 0;
        try {
            auto backend = connect();
            if (!first)
                Log::write(LogLevel::notice, "VorlenSdkExample", "audio", "audio server found, recordings will play");
            *answered = backend;
            return backend;
        } catch (const std::exception& e) {
            if (first)
                Log::write(LogLevel::notice, "VorlenSdkExample", "audio",
                           std::string("no audio server, recordings will not play until one starts: ") + e.what());
            throw;
        }
    };
    auto toldLost = [answered, lost = std::move(lost)] {
        Log::write(LogLevel::notice, "VorlenSdkExample", "audio",
                   "audio server went away, recordings will not play until one starts");
        if (const auto gone = answered->lock(); gone && AudioBackend::sharedPtr() == gone)
            AudioBackend::install(nullptr);
        if (lost)
            lost();
    };
    return SoundServerConnection::open(std::move(told), soundServerRetry, std::move(found), std::move(toldLost));
}

// The simulated glasses, saved under their model and advertised name when asked and no default is saved, so that the
// app connects to them at start; glasses saved as the default were paired before.
void prepareSimulatedGlasses(Defaults& defaults, SimulatedPhoneBluetooth& bluetooth, bool saveDefault)
{
    auto model = bluetooth.glassesModel();
    if (!model)
        return;
    // The ring is no glasses: it pairs beside them, and the kit's simulated glasses are the default.
    const bool ring = *model == DeviceModel::r1;
    if (ring)
        model = DeviceModel::simulated;
    const auto name =
        ring ? std::string(deviceType(*model)) : bluetooth.glassesName().value_or(std::string(deviceType(*model)));
    auto saved = loadPersistedDefaultDevice(defaults);
    // A record the user can still mend is not written over.
    if (!saved && saveDefault && !persistedDefaultDeviceProblem(defaults)) {
        saved = Device(*model, name, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt);
        savePersistedDefaultDevice(defaults, saved);
    }
    if (ring)
        return;
    bluetooth.setGlassesPaired(saved && saved->model() == *model && saved->name() == name);
}
} // namespace

std::unique_ptr<ExampleApp> ExampleApp::createOnSimulatedGlasses(ExampleAppOptions options)
{
    std::unique_ptr<ExampleApp> app(new ExampleApp());
    auto& defaults = options.defaults ? *options.defaults : Defaults::standard();
    // The simulated glasses keep what real ones would beside the app's settings.
    app->bluetooth_ = std::make_shared<SimulatedPhoneBluetooth>(options.simulatedModel, defaults.file().parent_path());
    app->bluetooth_->setStreamPublisher(options.publishStream, options.stopPublishing);
    prepareSimulatedGlasses(defaults, *app->bluetooth_, options.saveSimulatedDefault);
    // The glasses keep their pairing as the app keeps its saved glasses, read at every start of theirs too: glasses
    // unpaired while they restarted into an update never heard the unpair, and come back pairable all the same.
    app->bluetooth_->onGlassesRestarted(
        [&defaults, bluetooth = app->bluetooth_.get()] { prepareSimulatedGlasses(defaults, *bluetooth, false); });
    // Nor do glasses that were away when they were unpaired: a scan finds them free again, as real glasses advertise
    // anew for a phone gone away, while glasses still saved stay the phone's own.
    app->bluetooth_->onScanForAwayGlasses(
        [&defaults, bluetooth = app->bluetooth_.get()] { prepareSimulatedGlasses(defaults, *bluetooth, false); });
    if (options.installBluetooth)
        options.installBluetooth();
    // A sound server found after the start, or lost, tells the view model, whose cards then offer playback or not.
    auto foundAudio = std::make_shared<std::weak_ptr<BluetoothViewModel>>();
    const auto audio = !options.audio && options.systemAudio
                           ? connectSystemAudio(
                                 options.connectSystemAudio ? std::move(options.connectSystemAudio) : connectPulseAudio,
                                 [foundAudio] {
                                     if (auto viewModel = foundAudio->lock())
                                         viewModel->audioOutputFound();
                                 },
                                 [foundAudio] {
                                     if (auto viewModel = foundAudio->lock())
                                         viewModel->audioOutputLost();
                                 })
                           : SoundServerConnection::of(options.audio);
    auto kit = VorlenBluetoothSDK::create(
        VorlenBluetoothSDKConfiguration(BluetoothSdkAnalyticsConfiguration(options.analytics)));
    app->sdk_ = KitExampleSdk::create(std::move(kit));

    BluetoothViewModelEnvironment environment;
    environment.sdk = app->sdk_;
    environment.defaults = options.defaults;
    if (auto problem = app->bluetooth_->stateProblem())
        environment.storeProblems.push_back(std::move(*problem));
    environment.environment = std::move(options.environment);
    environment.whipReceiver = std::move(options.whipReceiver);
    environment.directStreamPortPairs = std::move(options.directStreamPortPairs);
    environment.localAddress = std::move(options.localAddress);
    environment.photoReceiver = std::move(options.photoReceiver);
    environment.photoReceiverPorts = std::move(options.photoReceiverPorts);
    if (!options.installBluetooth) {
        // The glasses on the simulated Bluetooth run in this process and reach the phone's servers on the loopback
        // address; nothing on the network is let in. Glasses on a real adapter reach them over the network.
        const std::string loopback = "127.0.0.1";
        if (!environment.localAddress)
            environment.localAddress = [loopback] { return std::optional<std::string>(loopback); };
        if (!environment.photoReceiver)
            environment.photoReceiver = makeLocalPhotoReceiver({.bindAddress = loopback});
        environment.whipProxy = makeWhipHeaderProxy(loopback);
    }
    // The picker offers the model put around the phone, the kit's own simulated glasses too.
    if (const auto model = app->bluetooth_->glassesModel(); model) {
        environment.extraScanModel = model;
        // Beside the ring the glasses of the run are the kit's simulated ones. On the host's adapter the glasses
        // are anyone's: the picker starts where it always does.
        if (!options.installBluetooth)
            environment.firstScanModel = *model == DeviceModel::r1 ? DeviceModel::simulated : *model;
    }
    environment.httpClient = options.httpClient;
    environment.streamProbes = std::move(options.streamProbes);
    if (options.galleryPort)
        environment.galleryPort = options.galleryPort;
    else if (const auto port = app->bluetooth_->galleryPort())
        environment.galleryPort = *port; // the simulated camera glasses' gallery, on 127.0.0.1

    environment.urlOpener = std::move(options.urlOpener);
    environment.pasteboard = std::move(options.pasteboard);
    auto route = makeSoundServerPlaybackRoute(audio);
    if (!options.installBluetooth) {
        // The simulated glasses are no Bluetooth device of this computer: they stand for glasses paired as its audio
        // output, which is theirs while they are connected and plays on the computer's own.
        std::weak_ptr<SimulatedPhoneBluetooth> bluetooth = app->bluetooth_;
        // Named as the scan lists them, as the Device tab does.
        const auto listed = [](DeviceModel model, const std::string& name) {
            return deviceName(Device(model, name, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt));
        };
        // The words ask for these glasses by that name: beside the ring, and in a run of the kit's own, the
        // simulated glasses are the kit's.
        const auto model = app->bluetooth_->glassesModel();
        const auto name = app->bluetooth_->glassesName();
        const auto glasses = model && name && *model != DeviceModel::r1 ? "the glasses " + listed(*model, *name)
                                                                        : std::string("the simulated glasses");
        route = makeSimulatedGlassesRoute(
            std::move(route),
            [bluetooth, listed]() -> std::optional<std::string> {
                auto phone = bluetooth.lock();
                const auto name = phone ? phone->connectedGlassesName() : std::nullopt;
                const auto model = phone ? phone->glassesModel() : std::nullopt;
                if (!name || !model)
                    return name;
                return listed(*model, *name);
            },
            glasses);
    }
    environment.audioRoute = std::move(route);
    environment.players = makeSoundServerWavPlayerFactory(audio);
    app->viewModel_ = BluetoothViewModel::create(std::move(environment));
    *foundAudio = app->viewModel_;
    return app;
}

namespace {

// Past the time a driver keeps the glasses' links for its last writes after a disconnect.
constexpr auto glassesLinksEndBound = clearHoldLimit + std::chrono::milliseconds(500);

awaitable<void> letBluetoothGoOnceGlassesLeft(std::shared_ptr<SimulatedPhoneBluetooth> bluetooth,
                                              std::shared_ptr<std::promise<void>> ended)
{
    constexpr auto checkInterval = std::chrono::milliseconds(10);
    const auto until = Clock::now() + glassesLinksEndBound;
    while (bluetooth && bluetooth->connectedGlassesName() && Clock::now() < until)
        co_await sleepFor(checkInterval);
    bluetooth.reset();
    ended->set_value();
}

} // namespace

ExampleApp::~ExampleApp()
{
    // Its tasks still out are cancelled and let go of it within a few turns; it hears nothing of the kit meanwhile.
    if (viewModel_)
        viewModel_->close();
    viewModel_.reset();
    // The glasses and the ring are let go as a user's Disconnect lets them go (the display cleared first) while their
    // Bluetooth is still there: a driver that met the link gone instead would take it for a loss and reconnect.
    if (sdk_)
        sdk_->disconnect();
    sdk_.reset();
    // The simulated Bluetooth stays until the kit has closed on the turn the view model asked for, and until the
    // glasses' links have ended: a driver keeps them a moment for the clear it still sends.
    Runtime::shared().spawn(letBluetoothGoOnceGlassesLeft(std::move(bluetooth_), std::move(ended_)),
                            "app end: simulated Bluetooth");
}

VorlenBluetoothSDK& ExampleApp::kit() const
{
    return sdk_->kit();
}

} // namespace vorlen::example
