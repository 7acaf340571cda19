#pragma once

#include "vorlen/internal/CloudSettings.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorlen {
enum class DeviceModel;
class Defaults;
} // namespace vorlen

namespace vorlen::peers {
class SimulatedGlasses;
class LiveFirmwareHost;
class LiveCameraGlasses;
} // namespace vorlen::peers

namespace vorlen::example {

// The phone's Bluetooth for the app on a machine without glasses: the simulated adapter, powered on, installed as the
// kit's backend, with the simulated glasses of one model around when asked for (the kit's own simulated glasses need
// no peripheral). Kept apart from the Bluetooth layer's headers, which clash with the kit's value types. Create and
// destroy on the main loop.
class SimulatedPhoneBluetooth {
public:
    // `model`: a name of peers::simulatedModelNames(), or empty for none; throws std::invalid_argument for another.
    // With `stateFolder`, what real glasses keep across the phone app's restart (the camera glasses' Wi-Fi network, a
    // recording they run, the system version an update installed) is kept in "simulated-<model>.json" there and read
    // back by the next run of the same model.
    explicit SimulatedPhoneBluetooth(const std::string& model = {}, const std::filesystem::path& stateFolder = {});
    ~SimulatedPhoneBluetooth();
    SimulatedPhoneBluetooth(const SimulatedPhoneBluetooth&) = delete;
    SimulatedPhoneBluetooth& operator=(const SimulatedPhoneBluetooth&) = delete;

    void setPoweredOn(bool on);
    // What the camera glasses do with a stream: publish to the start message's WHIP address and tell how it went
    // (from any thread), which they report as their own offer's outcome; and end.
    void setStreamPublisher(
        std::function<void(const std::string& url, std::function<void(std::optional<std::string> failure)> verdict)>
            publish,
        std::function<void()> stop);
    // The glasses around, and the kit's model for them; null and nothing without.
    peers::SimulatedGlasses* glasses() const { return glasses_.get(); }
    std::optional<DeviceModel> glassesModel() const { return model_; }
    // Glasses saved as the phone's default were paired before, and advertise so.
    void setGlassesPaired(bool paired);
    // Told when the camera glasses are up again after their restart into an update; nothing for other glasses.
    void onGlassesRestarted(std::function<void()> restarted);
    // Told as a scan starts while no arm of the glasses is linked to a phone: glasses away from the phone are where an
    // unpair could not reach them, and read their pairing anew as real ones advertise again for a phone gone away.
    void onScanForAwayGlasses(std::function<void()> scanning);
    // The name their scan shows; nothing without glasses.
    std::optional<std::string> glassesName() const;
    // Their name while the phone is connected to them (to either arm), as a Bluetooth audio output they offer then is
    // named; nothing otherwise, and nothing for the ring, which has no audio.
    std::optional<std::string> connectedGlassesName() const;
    // Where the camera glasses' gallery is served on 127.0.0.1; nothing for other glasses.
    std::optional<std::uint16_t> galleryPort() const;
    // The firmware host that stands in for the maker's, with the camera glasses only; the kit's firmware addresses
    // point at it while this Bluetooth lives.
    const peers::LiveFirmwareHost* firmwareHost() const { return firmware_.get(); }
    // What the store of what the glasses keep logged when it could not take its file at start; nothing otherwise.
    std::optional<std::string> stateProblem() const;

    // The kit's model of a --simulate name: "simulated" and the names of peers::simulatedModelNames().
    static std::optional<DeviceModel> modelOf(const std::string& name);

private:
    void serveCameraGlasses(peers::LiveCameraGlasses& camera);
    void keepCameraState(peers::LiveCameraGlasses& camera, const std::filesystem::path& file);

    std::shared_ptr<void> world_;
    // Outlives the glasses, which write to it.
    std::unique_ptr<Defaults> state_;
    std::unique_ptr<peers::SimulatedGlasses> glasses_;
    std::optional<DeviceModel> model_;
    std::unique_ptr<peers::LiveFirmwareHost> firmware_;
    std::optional<CloudSettings> previousCloud_;
};

} // namespace vorlen::example
