#pragma once

#include "vorlen/utils/ObservableStore.hpp"
#include "vorlen/utils/StoreEffects.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

// The kit-wide state store: "glasses" holds what the glasses and the ring
// report, "bluetooth" (older name "core") the phone-side settings and status.
// Main-thread state: every read and write happens on the main loop; listeners
// run inside the writing call.
class DeviceStore {
public:
    using DeviceManagerProvider = std::function<std::shared_ptr<StoreDeviceManager>()>;

    // Created and seeded on first use.
    static DeviceStore& shared();
    // A fresh, freshly seeded store (between tests). References to the old one must not be kept.
    static void resetShared();
    // A seeded store apart from the shared one, for a host that lends its drivers a store of its own.
    static std::unique_ptr<DeviceStore> createSeparate();

    // The device manager behind the side effects. The manager's library installs
    // it; without one the side effects that need it are skipped.
    static void setDeviceManagerProvider(DeviceManagerProvider provider);

    ObservableStore& store() { return store_; }
    const ObservableStore& store() const { return store_; }

    std::optional<nlohmann::json> get(std::string_view category, std::string_view key) const;
    // Stores and tells the listeners, nothing more.
    void set(std::string_view category, std::string_view key, nlohmann::json value);
    void remove(std::string_view category, std::string_view key);
    // Stores like set() and, when the value changed, runs the key's side effect.
    void apply(std::string_view category, std::string_view key, nlohmann::json value);

    void scheduleDashboardHeightToGlasses();
    void scheduleDashboardDepthToGlasses();
    // Takes the map form of a glasses audio-setup state ({"state": name} and
    // "action" for "needs_user"); true when it differed from the stored one and
    // was stored and announced with "audio_setup_changed".
    bool publishAudioSetup(const nlohmann::json& stateMap);
    void publishModelDefaultAudioSetup(std::string_view category, std::string_view key, const nlohmann::json& value);

    // The three values the microphone events read, copied on every change so
    // that the audio capture thread can read them without touching the map.
    struct MicSnapshot {
        bool voiceActivityDetectionEnabled = false;
        std::string currentMic;
        std::optional<std::int64_t> lc3FrameSize;
    };
    MicSnapshot micSnapshot() const;

    DeviceStore(const DeviceStore&) = delete;
    DeviceStore& operator=(const DeviceStore&) = delete;
    ~DeviceStore();

private:
    DeviceStore();
    void seed();
    void refreshMicSnapshot();
    void runSideEffect(const std::string& category, const std::string& key, const nlohmann::json& value,
                       const std::optional<nlohmann::json>& previous);
    std::shared_ptr<StoreDeviceManager> deviceManager() const;
    std::shared_ptr<StoreGlassesDriver> currentDriver() const;

    ObservableStore store_;
    std::uint64_t dashboardHeightDebounceTask_ = 0; // generation of the newest height push
    std::uint64_t dashboardDepthDebounceTask_ = 0;
    std::string snapshotListenerId_;
    mutable std::mutex snapshotMutex_;
    MicSnapshot snapshot_;
};

} // namespace vorlen
