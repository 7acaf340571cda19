#include "vorlen/manager/microphone/MicrophoneSourceSelector.hpp"

#include "vorlen/audio/AudioRouteObservation.hpp"
#include "vorlen/manager/StoredValues.hpp"
#include "vorlen/manager/seam/SGCManager.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace vorlen {
namespace {

bool isPhoneSide(std::string_view source)
{
    return source == MicTypes::PHONE_INTERNAL || source == MicTypes::BLUETOOTH || source == MicTypes::BLUETOOTH_CLASSIC;
}

bool bluetoothFlag(std::string_view key)
{
    return stored::flag("bluetooth", key, false);
}

std::string bluetoothText(std::string_view key)
{
    return stored::text("bluetooth", key);
}

std::vector<std::string> micRanking()
{
    return stored::textList("bluetooth", "micRanking").value_or(MicMap::sources("auto"));
}

void applyBluetooth(std::string_view key, nlohmann::json value)
{
    DeviceStore::shared().apply("bluetooth", key, std::move(value));
}
void applyGlasses(std::string_view key, bool value)
{
    DeviceStore::shared().apply("glasses", key, value);
}

// Offset of the marker in the text, ignoring ASCII letter case (the markers are ASCII,
// so the offset is a byte offset into the original text).
std::optional<std::size_t> findIgnoringCase(std::string_view text, std::string_view marker)
{
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    auto it = std::search(text.begin(), text.end(), marker.begin(), marker.end(),
                          [&](char a, char b) { return lower(a) == lower(b); });
    if (it == text.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - text.begin());
}

} // namespace

MicrophoneSourceSelector::MicrophoneSourceSelector(Ports ports)
    : ports_(std::move(ports)), alive_(std::make_shared<MicrophoneSourceSelector*>(this))
{
}

MicrophoneSourceSelector::~MicrophoneSourceSelector() = default;

std::shared_ptr<SGCManager> MicrophoneSourceSelector::currentDriver() const
{
    return ports_.driver ? ports_.driver() : nullptr;
}

bool MicrophoneSourceSelector::phoneSourcesUnavailable() const
{
    return bluetoothFlag("systemMicUnavailable") || (ports_.isAppInBackground && ports_.isAppInBackground());
}

void MicrophoneSourceSelector::setMicState()
{
    const bool wanted = bluetoothFlag("should_send_pcm") || bluetoothFlag("should_send_lc3") ||
                        bluetoothFlag("should_send_transcript") || bluetoothFlag("local_stt_fallback_active");
    applyBluetooth("micEnabled", wanted);
    updateMicState();
}

void MicrophoneSourceSelector::updateMicState()
{
    auto driver = currentDriver();
    std::vector<std::string> ranking = micRanking();
    if (driver)
        ranking = driver->sortMicRanking(std::move(ranking));
    applyBluetooth("micRanking", ranking);

    const bool unavailable = phoneSourcesUnavailable();
    const bool wanted = bluetoothFlag("micEnabled");
    auto* phone = ports_.phoneMic.get();

    std::string selected;
    if (wanted) {
        for (const auto& source : ranking) {
            if (isPhoneSide(source)) {
                if (!phone)
                    continue;
                if (phone->isRecordingWithMode(source)) {
                    selected = source;
                    break;
                }
                if (unavailable)
                    continue;
                const bool started = phone->startMode(source);
                Bridge::log("MAN: starting mic mode: " + source + " -> " + (started ? "true" : "false"));
                if (started) {
                    selected = source;
                    break;
                }
            } else if (source == MicTypes::GLASSES_CUSTOM) {
                if (driver && driver->hasMic()) {
                    if (!driver->micEnabled())
                        driver->setMicEnabled(true);
                    selected = source;
                    break;
                }
            }
        }
    }

    applyBluetooth("currentMic", selected);
    if (ports_.onSelectionStored)
        ports_.onSelectionStored();

    if (selected.empty() && wanted) {
        Bridge::log("MAN: No available mic found!");
        return;
    }

    std::vector<std::string> candidates = micRanking();
    for (auto& source : MicMap::sources("auto"))
        if (std::find(candidates.begin(), candidates.end(), source) == candidates.end())
            candidates.push_back(std::move(source));
    for (const auto& source : candidates) {
        if (source == selected)
            continue;
        if (isPhoneSide(source)) {
            if (phone)
                phone->stopMode(source);
        } else if (source == MicTypes::GLASSES_CUSTOM) {
            if (driver && driver->hasMic() && driver->micEnabled())
                driver->setMicEnabled(false);
        }
    }
}

void MicrophoneSourceSelector::setOnboardMicEnabled(bool enabled)
{
    Runtime::shared().post([weak = std::weak_ptr<MicrophoneSourceSelector*>(alive_), enabled] {
        auto self = weak.lock();
        if (!self)
            return;
        MicrophoneSourceSelector& selector = **self;
        auto* phone = selector.ports_.phoneMic.get();
        if (!enabled) {
            if (phone)
                phone->stopRecording();
            return;
        }
        if (!phone || !phone->checkPermissions()) {
            Bridge::log("Microphone permissions not granted. Cannot enable microphone.");
            return;
        }
        if (!phone->startRecording()) {
            // The glasses' microphone stands in for the phone's.
            if (auto driver = selector.currentDriver(); driver && driver->hasMic())
                driver->setMicEnabled(true);
        }
    });
}

void MicrophoneSourceSelector::observeAudioRoutes(AudioNotificationCenter& center)
{
    routeObservation_ = AudioRouteObservation::create(
        center, {AudioNotification::Kind::routeChange, AudioNotification::Kind::applicationDidBecomeActive},
        AudioRouteObservation::defaultSettlingDelays(), [weak = std::weak_ptr<MicrophoneSourceSelector*>(alive_)] {
            if (auto self = weak.lock())
                (*self)->handleRouteChange();
        });
}

void MicrophoneSourceSelector::checkCurrentAudioDevice()
{
    if (routeObservation_)
        routeObservation_->refresh();
}

void MicrophoneSourceSelector::handleRouteChange()
{
    refreshAudioDeviceState();
    updateMicState();
}

std::string MicrophoneSourceSelector::getAudioDevicePattern() const
{
    const std::string name = bluetoothText("device_name");
    for (std::string_view marker : {std::string_view("_BLE_"), std::string_view("_BT_")}) {
        if (auto at = findIgnoringCase(name, marker))
            return name.substr(*at + marker.size());
    }
    return name;
}

void MicrophoneSourceSelector::refreshAudioDeviceState()
{
    const std::string pattern = getAudioDevicePattern();
    Bridge::log("MAN: checkCurrentAudioDevice: audioDevicePattern: " + pattern);
    if (pattern.empty() || pattern == DeviceTypes::SIMULATED) {
        applyGlasses("bluetoothClassicConnected", false);
        applyGlasses("bluetoothClassicProfilesConnected", false);
        applyGlasses("bluetoothAudioRouted", false);
        Bridge::log("MAN: Audio device pattern is empty or simulated, returning");
        return;
    }
    auto* monitor = ports_.audioDevices.get();
    applyGlasses("bluetoothClassicConnected", monitor && monitor->isDevicePaired(pattern));
    const auto profiles = monitor ? monitor->observeProfiles(pattern) : BluetoothAudioRoute::ProfileObservation{};
    applyGlasses("bluetoothClassicProfilesConnected", profiles.profilesConnected);
    applyGlasses("bluetoothAudioRouted", profiles.audioRouted);
    applyBluetooth("otherBtConnected", monitor && monitor->isOtherAudioDeviceConnected(pattern));
}

void MicrophoneSourceSelector::onInterruption(bool began)
{
    // The interruption handler runs on the audio session's thread; the store lives on the main loop.
    Runtime::shared().dispatch([weak = std::weak_ptr<MicrophoneSourceSelector*>(alive_), began] {
        auto self = weak.lock();
        if (!self)
            return;
        Bridge::log(std::string("MAN: Interruption: ") + (began ? "true" : "false"));
        applyBluetooth("systemMicUnavailable", began);
        (*self)->updateMicState();
    });
}

bool MicrophoneSourceSelector::isSttModelLoaded(std::string_view) const
{
    return false;
}

awaitable<bool> MicrophoneSourceSelector::restartTranscriber()
{
    co_await asio::post(Runtime::shared().executor(), asio::use_awaitable);
    Bridge::log("MAN: Local speech-to-text is not included in this build");
    co_return true;
}

awaitable<std::optional<std::string>> MicrophoneSourceSelector::finishTranscription()
{
    co_await asio::post(Runtime::shared().executor(), asio::use_awaitable);
    co_return std::nullopt;
}

} // namespace vorlen
