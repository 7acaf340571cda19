#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorlen {

class Defaults;
class DeviceStore;
class HostEvents;
class PhoneAudioMonitor;
class Runtime;
class SGCManager;
namespace http {
class HttpClient;
}

// What a driver needs from the kit, handed to it when it is created: the way its microphone audio and its reports
// reach the kit, whether it is the active driver, and the store. A driver keeps the host it was given and never
// looks for the device manager; a test gives a driver a host of its own.
//
// The lifetime rule: the bridge and the host deliver inline, so the code they call (a host app's callback) may
// disconnect the glasses or release the kit while a driver's own call is still running. While a report or a
// bridge delivery is in progress, the host therefore lets go of no driver at once: release() hands the last
// reference to the main loop, which drops it once the call has returned. Drivers need not hold themselves.
//
// The base class is a host that is not there (detached()): reports go nowhere, no driver is active; it lends the
// kit's own store, loop, events, HTTP client and audio monitor.
//
// How a driver reaches the kit: it keeps the host it was created with (host_) and hands it, or the piece it needs,
// to its parts when it makes them; it names no singleton of the kit.
//   store          host_->store().apply("glasses", key, value)
//   loop           host_->runtime().post(work), .spawn(task), .executor(), .handle()
//   timers         DelayedWork::after(host_->runtime(), delay, work), postDelayed(host_->runtime(), ...),
//                  RepeatingTimer timer_{host_->runtime()}, ScopedTask::spawn(host_->runtime(), task)
//   host events    host_->events().sendTouchEvent(...): each Bridge::sendXxx is a HostEvents member of the same
//                  name and arguments (and HostEvents::OtaStatus, ::PairingInfo, ...)
//   HTTP           host_->http().send(request, ...)
//   defaults       host_->defaults().setString(key, value): what the glasses' pairing leaves behind
//   phone audio    host_->audioMonitor()->isPlaying()
//   log lines      Bridge::log(line): the one log of the process, which needs no host
class DriverHost {
public:
    DriverHost() = default;
    virtual ~DriverHost() = default;
    DriverHost(const DriverHost&) = delete;
    DriverHost& operator=(const DriverHost&) = delete;

    // A host that takes nothing, for drivers made outside a kit.
    static std::shared_ptr<DriverHost> detached();

    // ---- reports; each runs as one report (see the lifetime rule)

    // LC3 frames of frameSize bytes from the glasses, with the packet's sequence number when it has one.
    void deliverMicLc3(std::span<const std::uint8_t> lc3, std::int64_t frameSize,
                       std::optional<std::int64_t> sequence = std::nullopt);
    // 16 kHz 16-bit mono PCM the driver decoded itself.
    void deliverMicPcm(std::span<const std::uint8_t> pcm);
    // The next LC3 packet starts a new sequence, without a gap counted.
    void resetMicSequence();
    // The display should show the kit's current view again (its state was rebuilt).
    void requestDisplayRefresh();
    // The glasses went away before they were ready.
    void reportDisconnection();
    // The phone's audio routes may have changed (the glasses' classic link came up).
    void reportAudioRouteChange();
    // The ring found its glasses: the active glasses driver connects to it.
    void connectGlassesToController();

    // ---- questions

    virtual bool isActive(const SGCManager& driver) const;
    // Whether the kit holds an active glasses driver at all.
    virtual bool hasActiveDriver() const;

    // ---- what the kit lends its drivers; the base class lends the kit's own

    // The kit's state store ("glasses", "bluetooth").
    virtual DeviceStore& store() const;
    // The loop the driver lives on: post, spawn, executor, and the loop its timers take.
    virtual Runtime& runtime() const;
    // Every event the driver sends to the host app.
    virtual HostEvents& events() const;
    virtual http::HttpClient& http() const;
    // The persistent key-value store, for what a model keeps across runs.
    virtual Defaults& defaults() const;
    // Whether the phone plays audio.
    virtual std::shared_ptr<PhoneAudioMonitor> audioMonitor() const;

    // ---- what belongs to the glasses rather than to one driver

    // A model's state that must outlive its drivers (a firmware update in progress): the drivers this host is given
    // later find it here. Made by `make` on first use and kept as long as the host, which keeps it for the model
    // alone; the detached host keeps nothing, so each call there makes a new one.
    std::shared_ptr<void> modelState(std::string_view model, const std::function<std::shared_ptr<void>()>& make);

    // ---- the lifetime rule

    // True inside a report of any host or a bridge delivery on this thread.
    static bool isReporting();
    // Lets go of a reference at once, or, while a report is in progress, once it has returned.
    static void release(std::shared_ptr<const void> reference);
    // True while release() still keeps the object for a report in progress: the kit has let go of it, so work
    // queued for it (the rest of a run of notifications) is dropped. Pass the pointer the kit held (SGCManager*).
    static bool isReleased(const void* object);

protected:
    virtual void onMicLc3(std::span<const std::uint8_t> lc3, std::int64_t frameSize,
                          std::optional<std::int64_t> sequence);
    virtual void onMicPcm(std::span<const std::uint8_t> pcm);
    virtual void onResetMicSequence();
    virtual void onDisplayRefresh();
    virtual void onDisconnection();
    virtual void onAudioRouteChange();
    virtual void onConnectGlassesToController();

private:
    bool keepsModelState_ = true;
    std::map<std::string, std::shared_ptr<void>, std::less<>> modelStates_;
};

using DriverHostPtr = std::shared_ptr<DriverHost>;

} // namespace vorlen
