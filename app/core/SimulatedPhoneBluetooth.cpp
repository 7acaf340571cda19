#include "core/SimulatedPhoneBluetooth.hpp"

#include "vorlen/internal/CloudSettings.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/RuntimeCore.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sim/peers/PeerBase.hpp"
#include "vorlen/sim/peers/SimulatedGlasses.hpp"
#include "vorlen/sim/peers/live/LiveCameraGlasses.hpp"
#include "vorlen/sim/peers/live/LiveFirmwareHost.hpp"
#include "vorlen/types/Device.hpp"
#include "vorlen/utils/BluetoothAvailability.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace vorlen::example {

namespace {
const char* const joinedNetworkKey = "wifiSsid";
const char* const recordingIdKey = "recordingId";
const char* const recordingStartKey = "recordingStartedAtMs";
const char* const recordingLongestKey = "recordingMaxMinutes";
const char* const mtkVersionKey = "mtkFirmwareVersion";
} // namespace

SimulatedPhoneBluetooth::SimulatedPhoneBluetooth(const std::string& model, const std::filesystem::path& stateFolder)
{
    auto world = sim::SimWorld::create();
    world->install();
    world_ = world;
    if (!model.empty() && model != "simulated") {
        model_ = modelOf(model);
        glasses_ = peers::makeSimulatedGlasses(*world, model);
        if (!glasses_ || !model_)
            throw std::invalid_argument("no simulated glasses of the model " + model);
    } else if (model == "simulated") {
        model_ = DeviceModel::simulated;
    }
    if (auto* camera = dynamic_cast<peers::LiveCameraGlasses*>(glasses_.get())) {
        serveCameraGlasses(*camera);
        if (!stateFolder.empty())
            keepCameraState(*camera, stateFolder / ("simulated-" + model + ".json"));
    }
    // The availability monitor reads the backend when it is made; a fresh one sees this world.
    BluetoothAvailability::resetShared();
}

void SimulatedPhoneBluetooth::serveCameraGlasses(peers::LiveCameraGlasses& camera)
{
    // Their gallery, which the phone reaches at the gateway their hotspot reports.
    camera.serveGallery(true);
    // A release newer than their system, on a firmware host of the simulated world; the kit is pointed at it as a
    // host would configure it, and checks and hands on what it serves as it would the maker's.
    const auto& build = camera.peer().build;
    firmware_ =
        std::make_unique<peers::LiveFirmwareHost>(build ? build->buildNumber : std::string(), "17.2", "MTK_20250301");
    previousCloud_ = CloudSettings::current();
    auto cloud = *previousCloud_;
    cloud.otaManifestUrl = firmware_->manifestUrl();
    cloud.legacyOtaVersionUrl = firmware_->legacyManifestUrl();
    cloud.mtkDowngradeRecordBaseUrl = firmware_->recordBaseUrl();
    CloudSettings::override(std::move(cloud));
}

std::optional<std::string> SimulatedPhoneBluetooth::stateProblem() const
{
    return state_ ? state_->openingProblem() : std::nullopt;
}

void SimulatedPhoneBluetooth::keepCameraState(peers::LiveCameraGlasses& camera, const std::filesystem::path& file)
{
    // The store writes atomically and sets a damaged file aside with a log line, starting empty.
    state_ = std::make_unique<Defaults>(file);
    auto& joined = camera.joinedNetwork();
    joined.ssid = state_->string(joinedNetworkKey);
    joined.onChange = [state = state_.get(), &joined] {
        if (joined.ssid)
            state->setString(joinedNetworkKey, *joined.ssid);
        else
            state->remove(joinedNetworkKey);
    };
    // An update they installed is what they run at the next start.
    if (auto mtk = state_->string(mtkVersionKey); mtk && !mtk->empty() && camera.peer().build)
        camera.peer().build->mtkFirmwareVersion = *mtk;
    camera.onFirmwareInstalled = [state = state_.get()](const std::string& version) {
        state->setString(mtkVersionKey, version);
    };
    // A recording runs on at real glasses while the app is away, under the id it began with.
    const auto id = state_->string(recordingIdKey);
    const auto started = state_->integer(recordingStartKey);
    const auto longest = state_->integer(recordingLongestKey);
    camera.onRecordingChange = [state =
                                    state_.get()](const std::optional<peers::LiveCameraGlasses::HeldRecording>& held) {
        if (!held) {
            state->remove(recordingIdKey);
            state->remove(recordingStartKey);
            state->remove(recordingLongestKey);
            return;
        }
        state->setString(recordingIdKey, held->requestId);
        state->setInteger(recordingStartKey, held->startedAtWallMs);
        state->setInteger(recordingLongestKey, held->maxMinutes);
    };
    if (id && !id->empty() && started && longest && *longest > 0)
        camera.resumeRecording({*id, *started, *longest});
}

SimulatedPhoneBluetooth::~SimulatedPhoneBluetooth()
{
    // The glasses leave the world before it goes.
    std::static_pointer_cast<sim::SimWorld>(world_)->onScanRequested = nullptr;
    glasses_.reset();
    if (previousCloud_)
        CloudSettings::override(*previousCloud_);
    firmware_.reset();
    BluetoothAvailability::resetShared();
}

void SimulatedPhoneBluetooth::setPoweredOn(bool on)
{
    std::static_pointer_cast<sim::SimWorld>(world_)->setPoweredOn(on);
}

std::optional<std::string> SimulatedPhoneBluetooth::glassesName() const
{
    return glasses_ ? std::optional(glasses_->name()) : std::nullopt;
}

std::optional<std::string> SimulatedPhoneBluetooth::connectedGlassesName() const
{
    if (!glasses_ || model_ == DeviceModel::r1)
        return std::nullopt;
    const auto arms = glasses_->peripherals();
    if (std::none_of(arms.begin(), arms.end(), [](const peers::PeerBase* arm) { return arm->isConnected(); }))
        return std::nullopt;
    return glasses_->name();
}

std::optional<std::uint16_t> SimulatedPhoneBluetooth::galleryPort() const
{
    const auto* camera = dynamic_cast<const peers::LiveCameraGlasses*>(glasses_.get());
    return camera ? camera->galleryPort() : std::nullopt;
}

void SimulatedPhoneBluetooth::setGlassesPaired(bool paired)
{
    if (glasses_)
        glasses_->setPaired(paired);
}

void SimulatedPhoneBluetooth::onGlassesRestarted(std::function<void()> restarted)
{
    if (auto* camera = dynamic_cast<peers::LiveCameraGlasses*>(glasses_.get()))
        camera->onRestarted = std::move(restarted);
}

void SimulatedPhoneBluetooth::onScanForAwayGlasses(std::function<void()> scanning)
{
    auto& world = *std::static_pointer_cast<sim::SimWorld>(world_);
    if (!glasses_ || !scanning) {
        world.onScanRequested = nullptr;
        return;
    }
    world.onScanRequested = [glasses = glasses_.get(), scanning = std::move(scanning)] {
        const auto arms = glasses->peripherals();
        if (std::none_of(arms.begin(), arms.end(), [](const peers::PeerBase* arm) { return arm->isConnected(); }))
            scanning();
    };
}

void SimulatedPhoneBluetooth::setStreamPublisher(
    std::function<void(const std::string& url, std::function<void(std::optional<std::string> failure)> verdict)>
        publish,
    std::function<void()> stop)
{
    auto* camera = dynamic_cast<peers::LiveCameraGlasses*>(glasses_.get());
    if (!camera)
        return;
    camera->onStreamStart = nullptr;
    camera->publishWhip = nullptr;
    // In the app the glasses' media side is the host's: its publisher, the glasses' encoder, makes their WHIP offer,
    // and an offer of the glasses' own would be a second session at the same endpoint (the phone's receiver takes one).
    camera->offersWhip = false;
    if (publish)
        camera->publishWhip = [publish = std::move(publish)](const nlohmann::json& start,
                                                             std::function<void(std::optional<std::string>)> done) {
            // The verdict comes from the publisher's thread; the glasses take it on the main loop.
            publish(start.value("streamUrl", std::string()),
                    [loop = Runtime::shared().handle(), done = std::move(done)](std::optional<std::string> failure) {
                        loop.post([done, failure = std::move(failure)] { done(failure); });
                    });
        };
    camera->onStreamStop = std::move(stop);
}

std::optional<DeviceModel> SimulatedPhoneBluetooth::modelOf(const std::string& name)
{
    static const std::map<std::string, DeviceModel> models = {{"simulated", DeviceModel::simulated},
                                                              {"live", DeviceModel::vorlenLive},
                                                              {"g1", DeviceModel::g1},
                                                              {"g2", DeviceModel::g2},
                                                              {"nimo", DeviceModel::nimo},
                                                              {"ar99", DeviceModel::ar99},
                                                              {"r1", DeviceModel::r1}};
    const auto it = models.find(name);
    return it == models.end() ? std::nullopt : std::optional(it->second);
}

} // namespace vorlen::example
