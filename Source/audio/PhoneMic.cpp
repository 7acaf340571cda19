/*
 * Runs microphone capture from session setup to delivery of PCM bytes. startMode and
 * startRecording each configure the audio session in their own way, then meet in
 * startRecordingInternal, which builds an engine and a converter, installs the tap and starts the
 * engine. From then on blocks flow through the tap to DeviceManagerLink without touching this
 * object's fields. isRecording_, currentMicMode_ and audioEngine_ change under mutex_, and the
 * private start helpers count on a caller that already holds it. An engine can outlive its
 * recording after an interruption or a failed start, so each new start first drops whatever engine
 * is still held.
 */
#include "vorlen/audio/PhoneMic.hpp"

#include "vorlen/audio/DeviceManagerLink.hpp"
#include "vorlen/platform/AsyncCompletion.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorlen {
namespace {

// Guards the slot returned by sharedSlot(); take it before calling that function and keep it while
// using the reference.
std::mutex sharedMutex;
std::shared_ptr<PhoneMic>& sharedSlot()
{
    static std::shared_ptr<PhoneMic> mic;
    return mic;
}

// The tap computes its output size with a literal 16000, so a change of rate here has to be made
// there as well.
const AudioFormat targetFormat{AudioSampleFormat::int16, 16000, 1, false};

// Writes each sample low byte first, whatever the host's byte order: 0x1234 becomes 0x34, 0x12.
// Channels are interleaved frame by frame, and a buffer without int16 data gives an empty vector.
std::vector<std::uint8_t> extractInt16Data(const AudioPcmBuffer& buffer)
{
    auto channels = buffer.format().channels;
    auto frames = buffer.frameLength();
    if (!buffer.int16Channel(0)) {
        Bridge::log("Error: Buffer does not contain int16 data");
        return {};
    }
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(frames) * channels * 2);
    for (std::uint32_t f = 0; f < frames; ++f)
        for (std::uint32_t c = 0; c < channels; ++c) {
            auto v = static_cast<std::uint16_t>(buffer.int16Channel(c)[f]);
            out.push_back(static_cast<std::uint8_t>(v & 0xff));
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    return out;
}

bool containsIgnoringCase(std::string_view text, std::string_view part)
{
    auto lower = [](std::string_view s) {
        std::string r(s);
        // The lambda takes unsigned char because tolower is undefined for negative values, which a
        // plain char can hold for bytes above 0x7f.
        std::transform(r.begin(), r.end(), r.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return r;
    };
    return lower(text).find(lower(part)) != std::string::npos;
}

} // namespace

// Creates the instance on first use and again after resetShared(). If create throws because no
// backend is installed, the slot stays empty and the next call tries again.
std::shared_ptr<PhoneMic> PhoneMic::shared()
{
    std::lock_guard lock(sharedMutex);
    auto& slot = sharedSlot();
    if (!slot)
        slot = create(AudioBackend::sharedPtr());
    return slot;
}

void PhoneMic::resetShared()
{
    // Declared outside the locked block so that, if this was the last reference, the destructor
    // runs after sharedMutex is released.
    std::shared_ptr<PhoneMic> old;
    {
        std::lock_guard lock(sharedMutex);
        old = std::move(sharedSlot());
    }
}

std::shared_ptr<PhoneMic> PhoneMic::create(std::shared_ptr<AudioBackend> backend)
{
    if (!backend)
        throw std::logic_error("no audio backend installed");
    std::shared_ptr<PhoneMic> mic(new PhoneMic(std::move(backend)));
    // Subscribing happens here and not in the constructor because the callbacks need a weak
    // pointer, which exists only once a shared_ptr owns the object. A strong pointer would form a
    // cycle through observers_ and keep the object alive.
    std::weak_ptr<PhoneMic> weak = mic;
    auto& center = mic->backend_->notifications();
    mic->observers_.push_back(
        center.subscribe(AudioNotification::Kind::routeChange, [weak](const AudioNotification& n) {
            if (auto m = weak.lock())
                m->handleRouteChange(n);
        }));
    mic->observers_.push_back(
        center.subscribe(AudioNotification::Kind::interruption, [weak](const AudioNotification& n) {
            if (auto m = weak.lock())
                m->handleInterruption(n);
        }));
    return mic;
}

PhoneMic::PhoneMic(std::shared_ptr<AudioBackend> backend) : backend_(std::move(backend)) {}

PhoneMic::~PhoneMic()
{
    observers_.clear();
}

bool PhoneMic::isRecording() const
{
    std::lock_guard lock(mutex_);
    return isRecording_;
}

std::string PhoneMic::currentMicMode() const
{
    std::lock_guard lock(mutex_);
    return currentMicMode_;
}

bool PhoneMic::holdsEngine() const
{
    std::lock_guard lock(mutex_);
    return audioEngine_ != nullptr;
}

bool PhoneMic::isRecordingWithMode(std::string_view mode) const
{
    std::lock_guard lock(mutex_);
    return isRecording_ && currentMicMode_ == mode;
}

bool PhoneMic::checkPermissions() const
{
    return session().recordPermissionGranted();
}

// Shows no prompt of its own: it posts to the runtime's loop, reads the current grant there and
// resumes the caller with it. The captured self keeps the object alive until then.
awaitable<bool> PhoneMic::requestPermissions()
{
    auto self = shared_from_this();
    auto op = asyncCompletion<bool>([self](Resume<bool> resume) {
        Runtime::shared().post([self, resume] { resume(nullptr, self->checkPermissions()); });
    });
    co_return co_await std::move(op);
}

std::optional<std::string> PhoneMic::getActiveInputDevice() const
{
    auto route = session().currentRoute();
    if (route.inputs.empty())
        return std::nullopt;
    return route.inputs.front().portName;
}

// Merges the current route with the available inputs, keyed by uid. A port found in both appears
// once, under the name from the available list, and a route input missing from that list is still
// returned.
std::map<std::string, std::string> PhoneMic::getAvailableInputDevices() const
{
    std::map<std::string, std::string> out;
    for (auto& p : session().currentRoute().inputs)
        out[p.uid] = p.portName;
    if (auto inputs = session().availableInputs())
        for (auto& p : *inputs)
            out[p.uid] = p.portName;
    return out;
}

// Picks the first available input whose name contains the given text in any letter case, so
// "headset" finds "My Headset". An empty name matches the first input. Returns false when there is
// no list, no match or the session refuses.
bool PhoneMic::setPreferredInputDevice(std::string_view name)
{
    auto inputs = session().availableInputs();
    if (!inputs) {
        Bridge::log("No available inputs found");
        return false;
    }
    auto it = std::find_if(inputs->begin(), inputs->end(),
                           [&](const AudioPort& p) { return containsIgnoringCase(p.portName, name); });
    if (it == inputs->end()) {
        Bridge::log("No input device found containing name: " + std::string(name));
        return false;
    }
    try {
        session().setPreferredInput(*it);
    } catch (const AudioError& e) {
        Bridge::log("Failed to set preferred input: " + e.description());
        return false;
    }
    Bridge::log("Successfully set preferred input to: " + it->portName);
    return true;
}

// Asking for the mode already running succeeds without a restart. Any other running capture,
// including one begun by startRecording, is stopped before permission and availability are
// checked, so a failed switch leaves nothing recording. The nested calls lock mutex_ again, which
// works because it is recursive.
bool PhoneMic::startMode(std::string_view mode)
{
    std::lock_guard lock(mutex_);
    if (isRecordingWithMode(mode))
        return true;
    if (isRecording_) {
        Bridge::log("MIC: Already recording with different mode (" + currentMicMode_ + "), stopping first");
        stopRecording();
    }
    if (!checkPermissions()) {
        Bridge::log("MIC: Microphone permissions not granted");
        return false;
    }
    if (mode == MicTypes::PHONE_INTERNAL) {
        Bridge::log("MIC: Starting phone internal mic");
        return startRecordingPhoneInternal();
    }
    if (mode == MicTypes::BLUETOOTH) {
        Bridge::log("MIC: Starting high-quality Bluetooth mic");
        if (isHighQualityBluetoothAvailable())
            return startRecordingBtHighQuality();
        Bridge::log("MIC: High-quality Bluetooth not available");
        return false;
    }
    Bridge::log("MIC: Unknown mic type: " + std::string(mode));
    return false;
}

// Stops only if this very mode is recording. A capture begun by startRecording has an empty mode,
// so naming a real mode here does not end it.
bool PhoneMic::stopMode(std::string_view mode)
{
    std::lock_guard lock(mutex_);
    if (!isRecordingWithMode(mode))
        return false;
    stopRecording();
    return true;
}

bool PhoneMic::startRecordingPhoneInternal()
{
    using namespace AudioCategoryOption;
    return startModeWith(MicTypes::PHONE_INTERNAL, defaultToSpeaker | mixWithOthers | allowBluetoothA2DP,
                         {AudioPortType::builtInMic}, true, "MIC: Phone internal recording failed: ");
}

bool PhoneMic::startRecordingBtHighQuality()
{
    using namespace AudioCategoryOption;
    return startModeWith(MicTypes::BLUETOOTH, allowBluetooth | allowBluetoothA2DP | mixWithOthers,
                         {AudioPortType::bluetoothA2DP, AudioPortType::bluetoothLE}, false,
                         "MIC: BT high-quality recording failed: ");
}

// Shared path of both modes. The first available input whose type is in portTypes becomes the
// preferred one; the order of portTypes gives no priority. Without a match no preference is set
// and the start goes on. Session errors are logged after failureLine and turned into false.
bool PhoneMic::startModeWith(std::string_view mode, std::uint32_t options, std::vector<std::string_view> portTypes,
                             bool overrideNone, std::string_view failureLine)
{
    try {
        session().setCategory(AudioCategory::playAndRecord, AudioMode::standard, options);
        if (overrideNone)
            session().overrideOutputAudioPort(AudioPortOverride::none);
        if (auto inputs = session().availableInputs()) {
            auto it = std::find_if(inputs->begin(), inputs->end(), [&](const AudioPort& p) {
                return std::find(portTypes.begin(), portTypes.end(), p.portType) != portTypes.end();
            });
            if (it != inputs->end())
                session().setPreferredInput(*it);
        }
        session().setActive(true, true);
    } catch (const AudioError& e) {
        Bridge::log(std::string(failureLine) + e.description());
        return false;
    }
    if (!startRecordingInternal())
        return false;
    // Set only after the engine runs, so a failed start never leaves a mode name behind.
    currentMicMode_ = std::string(mode);
    return true;
}

// Counts A2DP and LE inputs, the same types startRecordingBtHighQuality asks for. A headset
// offering only HFP does not qualify here, though startRecording would choose it.
bool PhoneMic::isHighQualityBluetoothAvailable() const
{
    auto inputs = session().availableInputs();
    if (!inputs)
        return false;
    return std::any_of(inputs->begin(), inputs->end(), [](const AudioPort& p) {
        return p.portType == AudioPortType::bluetoothA2DP || p.portType == AudioPortType::bluetoothLE;
    });
}

// Start without a mode: returns true at once if anything is already recording, and leaves
// currentMicMode_ empty when it starts a capture itself.
bool PhoneMic::startRecording()
{
    std::lock_guard lock(mutex_);
    if (isRecording_)
        return true;
    // An engine held while isRecording_ is false was left by an interruption or a failed start,
    // and must go before the session is set up anew.
    if (audioEngine_) {
        isRecording_ = false;
        dropEngine(false);
    }
    if (!checkPermissions()) {
        Bridge::log("MIC: Microphone permissions not granted");
        return false;
    }
    audioSessionHeld_ = true;
    try {
        using namespace AudioCategoryOption;
        session().setCategory(AudioCategory::playAndRecord, AudioMode::standard,
                              allowBluetooth | defaultToSpeaker | mixWithOthers);
        auto inputs = session().availableInputs();
        if (inputs && !inputs->empty()) {
            // Takes the first HFP or A2DP input, otherwise the first input of all. With built-in
            // then HFP the HFP port wins; with built-in then wired the built-in one does.
            auto it = std::find_if(inputs->begin(), inputs->end(), [](const AudioPort& p) {
                return p.portType == AudioPortType::bluetoothHFP || p.portType == AudioPortType::bluetoothA2DP;
            });
            session().setPreferredInput(it != inputs->end() ? *it : inputs->front());
        }
        session().setActive(true, true);
    } catch (const AudioError& e) {
        Bridge::log("MIC: Failed to set up audio session: " + e.description());
        return false;
    }
    return startRecordingInternal();
}

// Moves the engine into a local first, so audioEngine_ is already null while the engine is
// stopped, and destroys it on return. Does nothing without an engine. The caller holds mutex_.
void PhoneMic::dropEngine(bool removeTap)
{
    auto engine = std::move(audioEngine_);
    if (!engine)
        return;
    if (removeTap)
        engine->removeTap();
    engine->stop();
}

// Expects a configured, active session and mutex_ held. The background check comes first, so a
// refusal there leaves an existing engine untouched. isRecording_ turns true only when every step
// has succeeded.
bool PhoneMic::startRecordingInternal()
{
    if (session().applicationState() == ApplicationState::background) {
        Bridge::log("MIC: App is in background, cannot start recording");
        return false;
    }
    if (audioEngine_) {
        isRecording_ = false;
        dropEngine(true);
    }
    auto inputs = session().availableInputs();
    if (!inputs || inputs->empty()) {
        Bridge::log("MIC: No audio inputs available, cannot start recording");
        return false;
    }
    audioEngine_ = backend_->makeInputEngine();
    if (!audioEngine_) {
        Bridge::log("MIC: Failed to create audio engine");
        return false;
    }
    if (!audioEngine_->inputNodeAttached()) {
        Bridge::log("MIC: Input node is not properly attached to engine");
        audioEngine_.reset();
        return false;
    }
    if (audioEngine_->inputNodeInputCount() < 1) {
        Bridge::log("MIC: Input node has no available inputs");
        audioEngine_.reset();
        return false;
    }
    auto inputFormat = audioEngine_->inputFormat();
    Bridge::log("MIC: Input format: " + inputFormat.description());
    // Shared so that the tap's copy keeps the converter alive after this method returns.
    std::shared_ptr<AudioConverter> converter = backend_->makeConverter(inputFormat, targetFormat);
    if (!converter) {
        Bridge::log("MIC: converter is nil");
        return false;
    }
    audioEngine_->removeTap();
    // The engine belongs to this object and holds the tap, so a strong pointer in the tap would
    // keep both alive. The tap tests only whether the object still exists, not whether it records:
    // a block under way during a stop can still be delivered.
    std::weak_ptr<PhoneMic> weak = shared_from_this();
    // The tap reads none of the object's fields: it owns its converter, and a stop
    // never waits for it. Its thread may outlive the main loop, so it logs through
    // a handle on the loop rather than the bridge's own hop.
    const auto loop = Runtime::shared().handle();
    audioEngine_->installTap(1024, [weak, inputFormat, converter, loop](const AudioPcmBuffer& block) {
        if (weak.expired())
            return;
        double ratio = inputFormat.sampleRate > 0 ? 16000.0 / inputFormat.sampleRate : 0.0;
        // Output frames for this block: 1024 frames at 48000 Hz give 1024 * 16000 / 48000 = 341.3,
        // cut to 341. An input rate of zero gives 0 and the block is dropped. The negated
        // comparison below also rejects NaN, and the upper bound keeps the cast to 32 bits
        // defined.
        double capacity = static_cast<double>(block.frameLength()) * ratio;
        if (!(capacity >= 1.0) || capacity > static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
            return; // nothing sensible to convert into: the block is dropped
        auto out = AudioPcmBuffer::create(converter->outputFormat(), static_cast<std::uint32_t>(capacity));
        if (!out)
            return;
        // The block is handed over once; asked again, the callback has no more for now.
        bool handedOver = false;
        std::string error;
        auto status = converter->convert(*out, error, [&](AudioConverter::InputStatus& s) -> const AudioPcmBuffer* {
            if (handedOver) {
                s = AudioConverter::InputStatus::noDataNow;
                return nullptr;
            }
            handedOver = true;
            s = AudioConverter::InputStatus::haveData;
            return &block;
        });
        // Running dry counts as success: only one block is offered, so the converter may use it up
        // before the output is full.
        bool ok = error.empty() &&
                  (status == AudioConverter::Status::haveData || status == AudioConverter::Status::inputRanDry);
        if (!ok) {
            loop.post([message = "MIC: Error converting audio buffer: " +
                                 (error.empty() ? std::string("unknown") : error)] { Bridge::log(message); });
            return;
        }
        auto bytes = extractInt16Data(*out);
        if (auto link = DeviceManagerLink::current()) {
            try {
                link->handlePcm(bytes);
            } catch (const RuntimeStopped&) {
                // The main loop is gone; this block has nowhere to go.
            }
        }
    });
    try {
        // If this throws, isRecording_ stays false and the engine remains held until a later start
        // drops it.
        audioEngine_->start();
    } catch (const AudioError& e) {
        Bridge::log("MIC: Failed to start audio engine: " + e.description());
        return false;
    }
    isRecording_ = true;
    Bridge::log("MIC: Started recording from: " + getActiveInputDevice().value_or("Unknown device"));
    return true;
}

// Does nothing when not recording, so repeated calls are harmless. Callers may already hold
// mutex_.
void PhoneMic::stopRecording()
{
    std::lock_guard lock(mutex_);
    if (!isRecording_)
        return;
    isRecording_ = false;
    currentMicMode_.clear();
    auto engine = std::move(audioEngine_);
    if (engine) {
        if (engine->inputNodeAttached())
            engine->removeTap();
        engine->stop();
    }
    // Only startRecording sets this flag, so only then is the session deactivated. An AudioError
    // from doing so is swallowed and the stop still completes.
    if (audioSessionHeld_) {
        try {
            session().setActive(false, false);
        } catch (const AudioError&) {
        }
        audioSessionHeld_ = false;
    }
    Bridge::log("MIC: Stopped recording");
}

// Subscriptions are made only in create, so an instance that has been cleaned up can record again
// but gets no new ones.
void PhoneMic::cleanup()
{
    {
        std::lock_guard lock(mutex_);
        observers_.clear();
    }
    stopRecording();
}

// A begin is passed on only if a recording was running; an end is passed on whenever the system
// suggests resuming. A notification without a type is ignored.
void PhoneMic::handleInterruption(const AudioNotification& n)
{
    if (!n.interruptionType)
        return;
    if (*n.interruptionType == AudioNotification::interruptionBegan) {
        Bridge::log("Audio session interrupted - another app took control");
        bool wasRecording;
        {
            std::lock_guard lock(mutex_);
            wasRecording = isRecording_;
            if (wasRecording) {
                // Cleared before the device manager is told, so that a startMode for the same mode
                // really starts again instead of returning true as already running. The engine
                // stays held for that start to drop.
                isRecording_ = false;
                currentMicMode_.clear();
            }
        }
        // Called without the lock: the device manager comes back in to start or stop modes.
        if (wasRecording)
            if (auto link = DeviceManagerLink::current())
                link->onInterruption(true);
    } else if (*n.interruptionType == AudioNotification::interruptionEnded) {
        Bridge::log("Audio session interruption ended");
        if (n.interruptionOptions && (*n.interruptionOptions & AudioNotification::shouldResume))
            if (auto link = DeviceManagerLink::current())
                link->onInterruption(false);
    }
}

// Only logs the reason; a route change does not alter a running capture.
void PhoneMic::handleRouteChange(const AudioNotification& n)
{
    if (!n.routeChangeReason)
        return;
    Bridge::log("MIC: handleRouteChange: " + std::to_string(*n.routeChangeReason));
}

} // namespace vorlen
