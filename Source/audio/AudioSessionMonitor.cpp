/*
 * Finds out whether a Bluetooth audio device matching a name pattern is routed or paired, and
 * tells one callback when it appears or goes. All state is process-wide, in one MonitorState
 * behind a mutex. Pairing queries take a snapshot of the audio session on the main loop, which may
 * briefly switch the session category to make hands-free inputs visible. Route and app
 * notifications lead to checks that log and call the callback. Both logging and the callback
 * happen with the mutex released, because either may call back in.
 */
#include "vorlen/audio/AudioSessionMonitor.hpp"

#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <mutex>
#include <sstream>
#include <vector>

namespace vorlen {
namespace {

using Ports = std::vector<AudioPort>;

// What the last successful category switch revealed, with the time it was taken so that it can
// expire.
struct Probe {
    Clock::time_point at;
    Ports outputs;
    std::optional<Ports> inputs;
};

// The label tells how the ports were read: a bare category name for the live session, "passive:"
// when switching was held back by the classic link flag, and "probed:" for ports seen under
// playAndRecord.
struct Snapshot {
    std::string categoryLabel;
    Ports outputs;
    std::optional<Ports> availableInputs;
};

// The mutex guards all the other members. It is not recursive, so it must be released before
// logging, calling the callback or using a function here that locks it again.
struct MonitorState {
    std::mutex mutex;
    std::unique_ptr<AudioSessionMonitor> instance;
    bool isMonitoring = false;
    std::optional<std::string> devicePattern;
    AudioSessionMonitor::Callback callback;
    std::vector<AudioNotificationCenter::Subscription> subscriptions;
    // The last pairing line written, kept to suppress an identical one.
    std::string lastPairFlow;
    std::optional<Probe> lastBluetoothProbe;
    // While set, snapshots leave the session category alone.
    bool glassesReportClassicLink = false;
};

// A function-local static, so it is built on first use, even when several threads arrive at once.
MonitorState& state()
{
    static MonitorState s;
    return s;
}

const Logger& readinessLog()
{
    static const Logger log("AudioReadiness", "com.vorlen.bluetooth-sdk");
    return log;
}

const char* flag(bool b)
{
    return b ? "true" : "false";
}

std::vector<BluetoothAudioRoute::Port> pairs(const Ports& ports)
{
    std::vector<BluetoothAudioRoute::Port> out;
    for (auto& p : ports)
        out.push_back({p.portName, p.portType});
    return out;
}

// Keeps a missing input list apart from an empty one, a difference the pairing log also shows.
std::optional<std::vector<BluetoothAudioRoute::Port>> pairs(const std::optional<Ports>& ports)
{
    if (!ports)
        return std::nullopt;
    return pairs(*ports);
}

// Tries the least intrusive source first: the live session if its category can record, the live
// session again if the classic link flag is set, then a recent probe, and only then a category
// switch. Callers must be on the main loop, so that two switches cannot interleave.
Snapshot takeSnapshotOnMain(AudioSession& session)
{
    auto c = session.category();
    if (categoryCanRecord(c))
        return {std::string(categoryName(c)), session.currentRoute().outputs, session.availableInputs()};
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        // Tested before the stored probe, so setting the flag takes effect at once, even when a
        // fresh probe exists.
        if (s.glassesReportClassicLink)
            return {"passive:" + std::string(categoryName(c)), session.currentRoute().outputs,
                    session.availableInputs()};
        if (s.lastBluetoothProbe) {
            auto elapsed = Clock::now() - s.lastBluetoothProbe->at;
            // A probe taken 0.4 s ago is reused and one taken 1.2 s ago is not, so checks in quick
            // succession do not switch the category again.
            if (elapsed < std::chrono::seconds(1))
                return {"probed:" + std::string(categoryName(AudioCategory::playAndRecord)),
                        s.lastBluetoothProbe->outputs, s.lastBluetoothProbe->inputs};
        }
    }
    // Category, mode and options are all saved, since the probe replaces all three.
    auto oldCategory = session.category();
    auto oldMode = session.mode();
    auto oldOptions = session.categoryOptions();
    try {
        session.setCategory(AudioCategory::playAndRecord, AudioMode::standard,
                            AudioCategoryOption::allowBluetooth | AudioCategoryOption::allowBluetoothA2DP);
    } catch (const AudioError&) {
        // The switch was refused, so the live ports are answered. No probe is stored, and the next
        // call tries again.
        return {std::string(categoryName(session.category())), session.currentRoute().outputs,
                session.availableInputs()};
    }
    // Both lists must be read before the old category comes back, because they describe the route
    // under playAndRecord.
    auto outputs = session.currentRoute().outputs;
    auto inputs = session.availableInputs();
    {
        // The lock covers only the store; the session is switched and read without it.
        std::lock_guard lock(s.mutex);
        s.lastBluetoothProbe = Probe{Clock::now(), outputs, inputs};
    }
    try {
        session.setCategory(oldCategory, oldMode, oldOptions);
    } catch (const AudioError&) {
    }
    return {"probed:" + std::string(categoryName(AudioCategory::playAndRecord)), outputs, inputs};
}

// Always taken on the main loop; a caller on another thread waits for it, and
// reads the live route itself if the loop stops meanwhile.
Snapshot bluetoothSessionSnapshot()
{
    auto& session = AudioBackend::shared().session();
    auto& runtime = Runtime::shared();
    if (runtime.isMain())
        return takeSnapshotOnMain(session);
    try {
        return runtime.runSync([&session] { return takeSnapshotOnMain(session); });
    } catch (const RuntimeStopped&) {
        // The category is not switched here, as that is left to the main loop, so hands-free
        // inputs may be absent from this answer.
        return {std::string(categoryName(session.category())), session.currentRoute().outputs,
                session.availableInputs()};
    }
}

BluetoothAudioRoute::ProfileObservation profileObservation(const std::string& pattern, const Ports& outputs,
                                                           const std::optional<Ports>& inputs)
{
    return BluetoothAudioRoute::observeProfiles(pairs(outputs), pairs(inputs), pattern,
                                                AudioBackend::shared().session().isPhoneAppOnMac());
}

std::string portList(const Ports& ports)
{
    std::string out;
    for (std::size_t i = 0; i < ports.size(); ++i)
        out += (i ? "," : "") + ports[i].portType + ":" + ports[i].portName;
    return out;
}

// Writes one line per change of the observed state. Only the line just before is compared, so the
// sequence A, A, B, A is logged as A, B, A.
void logPairFlow(const std::string& category, const std::string& pattern, const Ports& outputs,
                 const std::optional<Ports>& inputs, BluetoothAudioRoute::ProfileObservation profiles)
{
    // An active output outranks a connected profile, so when both hold the decision is
    // advance_active_output.
    std::string decision = profiles.audioRouted         ? "advance_active_output"
                           : profiles.profilesConnected ? "advance_hfp_input"
                                                        : "wait_no_route";
    auto line = "PAIRFLOW: pair_audio decision=" + decision + " pattern=" + pattern + " category=" + category +
                " inputsNil=" + flag(!inputs) + " outputs=[" + portList(outputs) + "] inputs=[" +
                (inputs ? portList(*inputs) : std::string()) +
                "] profilesConnected=" + flag(profiles.profilesConnected) +
                " audioRouted=" + flag(profiles.audioRouted);
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        if (line == s.lastPairFlow)
            return;
        s.lastPairFlow = line;
    }
    Bridge::log(line);
}

// Answers the first hands-free input whose name contains the pattern, ignoring case; other port
// types are passed over even if the name fits.
std::optional<AudioPort> handsFreePort(const std::optional<Ports>& inputs, const std::string& pattern)
{
    if (!inputs)
        return std::nullopt;
    for (auto& p : *inputs)
        if (p.portType == AudioPortType::bluetoothHFP && BluetoothAudioRoute::containsIgnoringCase(p.portName, pattern))
            return p;
    return std::nullopt;
}

// Reads the live inputs and not the snapshot, and accepts a port of any type. Inputs seen only
// during a probe may be gone by now, so the name can be missing even just after isDevicePaired
// answered true.
std::optional<std::string> pairedInputName(const std::string& pattern)
{
    auto inputs = AudioBackend::shared().session().availableInputs();
    if (!inputs)
        return std::nullopt;
    for (auto& p : *inputs)
        if (BluetoothAudioRoute::containsIgnoringCase(p.portName, pattern))
            return p.portName;
    return std::nullopt;
}

// Hands out a copy, so the callback runs without the mutex and outlives a stopMonitoring that
// happens during the call. A copy taken just before the stop can therefore still be called after
// it.
AudioSessionMonitor::Callback currentCallback()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.callback;
}

// Stream formatting gives "0.4" where std::to_string would give "0.400000".
std::string shortDecimal(double v)
{
    std::ostringstream o;
    o << v;
    return o.str();
}

// The wait before each attempt, by attempt index. Three attempts run at about 0.1, 0.5 and 1.0 s
// after the start, plus the time the checks take.
constexpr double attemptDelays[] = {0.1, 0.4, 0.5};

double attemptDelay(std::size_t index)
{
    // Attempts beyond the table wait 0.5 s each.
    return index < 3 ? attemptDelays[index] : 0.5;
}

// Declared ahead because the two functions call each other: this one schedules an attempt, and
// attemptStep comes back for the next.
void attemptActivateDevice(const std::string& pattern, int attempt, int maxAttempts);

// One attempt. A match tells the callback and ends the series; otherwise the index goes up by one
// and the next attempt is scheduled.
void attemptStep(const std::string& pattern, int attempt, int maxAttempts)
{
    Bridge::log("AudioMonitor: Attempt " + std::to_string(attempt + 1) + "/" + std::to_string(maxAttempts) +
                " to detect '" + pattern + "'...");
    if (AudioSessionMonitor::isDevicePaired(pattern)) {
        auto name = pairedInputName(pattern);
        Bridge::log("AudioMonitor: ✅ Found paired device on attempt " + std::to_string(attempt + 1));
        if (auto cb = currentCallback())
            cb(true, name);
        return;
    }
    Bridge::log("AudioMonitor: Attempt " + std::to_string(attempt + 1) + " failed, retrying in " +
                shortDecimal(attemptDelay(std::min(attempt + 1, 2))) + "s...");
    attemptActivateDevice(pattern, attempt + 1, maxAttempts);
}

void attemptActivateDevice(const std::string& pattern, int attempt, int maxAttempts)
{
    // Indexes count from 0, so with a maximum of 3 the attempts are 0, 1 and 2, and index 3 ends
    // the series. Giving up is only logged; the callback is not told.
    if (attempt < maxAttempts) {
        postDelayed(seconds(attemptDelay(static_cast<std::size_t>(attempt))),
                    [pattern, attempt, maxAttempts] { attemptStep(pattern, attempt, maxAttempts); });
        return;
    }
    Bridge::log("AudioMonitor: ❌ Failed to find paired device '" + pattern + "' after " + std::to_string(maxAttempts) +
                " attempts");
}

// A single check without retries, made a short while after a new device was announced.
void newDeviceCheck(const std::string& pattern)
{
    if (AudioSessionMonitor::isDevicePaired(pattern)) {
        auto name = pairedInputName(pattern);
        Bridge::log("AudioMonitor: ✅ Successfully detected newly paired device '" + pattern + "'");
        if (auto cb = currentCallback())
            cb(true, name);
        return;
    }
    Bridge::log("AudioMonitor: New device available but not matching '" + pattern + "'");
}

void handleRouteChange(const AudioNotification& n)
{
    if (!n.routeChangeReason)
        return;
    std::optional<std::string> pattern;
    {
        // The pattern is copied out and the lock dropped, because the checks below log and take
        // the same mutex again. No pattern means monitoring is off, and the change is ignored.
        auto& s = state();
        std::lock_guard lock(s.mutex);
        pattern = s.devicePattern;
    }
    if (!pattern)
        return;
    auto p = *pattern;
    Bridge::log("AudioMonitor: Route change detected: " + std::to_string(*n.routeChangeReason));
    if (*n.routeChangeReason == 1) {
        Bridge::log("AudioMonitor: New device available, attempting to activate '" + p + "'");
        // Scheduled from the main loop, whichever thread posted the change.
        Runtime::shared().post([p] { postDelayed(seconds(0.2), [p] { newDeviceCheck(p); }); });
    } else if (*n.routeChangeReason == 2) {
        // Looks at the active outputs only. While a matching output remains, the loss of another
        // device stays silent; once none matches, the callback hears false without a name.
        if (!AudioSessionMonitor::isAudioDeviceConnected(p)) {
            Bridge::log("AudioMonitor: Device '" + p + "' disconnected");
            if (auto cb = currentCallback())
                cb(false, std::nullopt);
        }
    }
}

void handleAppBecameActive()
{
    std::optional<std::string> pattern;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        pattern = s.devicePattern;
    }
    if (!pattern)
        return;
    Bridge::log("AudioMonitor: App became active, checking for paired device '" + *pattern + "'");
    auto p = *pattern;
    // The series starts on the main loop and carries its own copy of the pattern, so a later stop
    // does not change what it looks for.
    Runtime::shared().dispatch([p] { attemptActivateDevice(p, 0, 3); });
}

} // namespace

AudioSessionMonitor::AudioSessionMonitor()
{
    Bridge::log("AudioMonitor: Initialized");
}

// The constructor logs, so the instance is built with the mutex released. Two threads may then
// both build one; the second test keeps whichever was stored first and discards the other. The
// reference holds until resetForTesting.
AudioSessionMonitor& AudioSessionMonitor::getInstance()
{
    auto& s = state();
    std::unique_lock lock(s.mutex);
    if (!s.instance) {
        lock.unlock();
        auto made = std::unique_ptr<AudioSessionMonitor>(new AudioSessionMonitor());
        lock.lock();
        if (!s.instance)
            s.instance = std::move(made);
    }
    return *s.instance;
}

// Judges by the category alone: one that can record counts as supporting Bluetooth input, whatever
// is connected.
bool AudioSessionMonitor::isAudioSessionConfigured()
{
    auto c = AudioBackend::shared().session().category();
    bool supports = categoryCanRecord(c);
    Bridge::log("AudioMonitor: Audio session category: " + std::string(categoryName(c)) +
                ", supports BT: " + flag(supports));
    return supports;
}

// Checks the live route without a snapshot, so it never switches the category. A device that is
// paired but not playing answers false here, while isDevicePaired may answer true.
bool AudioSessionMonitor::isAudioDeviceConnected(const std::string& devicePattern)
{
    auto& session = AudioBackend::shared().session();
    auto outputs = session.currentRoute().outputs;
    Bridge::log("AudioMonitor: Checking active route, output count: " + std::to_string(outputs.size()));
    for (auto& p : outputs) {
        Bridge::log("AudioMonitor:   - " + p.portName + " (type: " + p.portType + ")");
        if (BluetoothAudioRoute::matches(p.portName, p.portType, devicePattern, session.isPhoneAppOnMac())) {
            Bridge::log("AudioMonitor: ✅ Found active audio device: " + p.portName);
            return true;
        }
    }
    Bridge::log("AudioMonitor: No active audio device matching '" + devicePattern + "'");
    return false;
}

// A matching output answers false at once, even if others are active beside it. Without a match
// more than one output is needed: a single unmatched output gives false, two give true.
bool AudioSessionMonitor::isOtherAudioDeviceConnected(const std::string& devicePattern)
{
    if (isAudioDeviceConnected(devicePattern))
        return false;
    auto outputs = AudioBackend::shared().session().currentRoute().outputs;
    Bridge::log("AudioMonitor: Checking active route, output count: " + std::to_string(outputs.size()));
    return outputs.size() > 1;
}

// Works from a snapshot, so it may switch the category for a moment and makes a caller off the
// main loop wait.
BluetoothAudioRoute::ProfileObservation AudioSessionMonitor::observeProfiles(const std::string& devicePattern)
{
    auto snap = bluetoothSessionSnapshot();
    auto profiles = profileObservation(devicePattern, snap.outputs, snap.availableInputs);
    logPairFlow(snap.categoryLabel, devicePattern, snap.outputs, snap.availableInputs, profiles);
    return profiles;
}

// Two things count as paired: a matching active output, or a matching hands-free input that is
// merely available. The output is tested first, so a missing input list does not matter while the
// device is playing. All tests use the same snapshot and so agree with each other.
bool AudioSessionMonitor::isDevicePaired(const std::string& devicePattern)
{
    auto snap = bluetoothSessionSnapshot();
    bool onMac = AudioBackend::shared().session().isPhoneAppOnMac();
    auto route = BluetoothAudioRoute::observe(pairs(snap.outputs), devicePattern, onMac);
    auto profiles = profileObservation(devicePattern, snap.outputs, snap.availableInputs);
    auto hfp = handsFreePort(snap.availableInputs, devicePattern);
    // The inputs count is -1 when the session gave no list, which sets it apart from an empty
    // list, logged as 0.
    readinessLog().notice(
        std::string("Pair audio: iosOnMac=") + flag(onMac) + " targetPresent=" + flag(!devicePattern.empty()) +
        " category=" + snap.categoryLabel + " outputs=" + std::to_string(snap.outputs.size()) +
        " bluetoothOutputs=" + std::to_string(route.bluetoothOutputCount) +
        " targetNameOutputs=" + std::to_string(route.targetNameOutputCount) +
        " inputs=" + std::to_string(snap.availableInputs ? static_cast<long>(snap.availableInputs->size()) : -1L) +
        " activeTarget=" + flag(route.matchingOutputCount > 0) + " hfpTarget=" + flag(hfp.has_value()));
    logPairFlow(snap.categoryLabel, devicePattern, snap.outputs, snap.availableInputs, profiles);
    if (route.matchingOutputCount > 0) {
        Bridge::log("AudioMonitor: Device '" + devicePattern + "' already active");
        return true;
    }
    if (!snap.availableInputs) {
        Bridge::log("AudioMonitor: ❌ availableInputs is nil");
        return false;
    }
    Bridge::log("AudioMonitor: availableInputs count: " + std::to_string(snap.availableInputs->size()));
    for (auto& p : *snap.availableInputs)
        Bridge::log("AudioMonitor:   - " + p.portName + " (type: " + p.portType + ")");
    if (hfp) {
        // Never made the preferred input: that would move the glasses off A2DP.
        Bridge::log("AudioMonitor: ✅ Found paired device '" + hfp->portName + "' (not activating to preserve A2DP)");
        return true;
    }
    Bridge::log("AudioMonitor: ❌ Bluetooth HFP device '" + devicePattern + "' not found in availableInputs");
    return false;
}

bool AudioSessionMonitor::glassesReportClassicLink()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.glassesReportClassicLink;
}

// Setting this stops further category switches, including for queries made while monitoring is
// off.
void AudioSessionMonitor::setGlassesReportClassicLink(bool reported)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.glassesReportClassicLink = reported;
}

// While monitoring is already on, a second call changes nothing: the first pattern and callback
// stay, and the new ones are dropped. Call stopMonitoring first to replace them.
void AudioSessionMonitor::startMonitoring(const std::string& devicePattern, Callback callback)
{
    auto& s = state();
    bool already;
    {
        std::lock_guard lock(s.mutex);
        // Test and set-up share one lock, so two threads starting together cannot both subscribe.
        already = s.isMonitoring;
        if (!already) {
            s.devicePattern = devicePattern;
            s.callback = std::move(callback);
            auto& center = AudioBackend::shared().notifications();
            s.subscriptions.push_back(center.subscribe(AudioNotification::Kind::routeChange,
                                                       [](const AudioNotification& n) { handleRouteChange(n); }));
            s.subscriptions.push_back(center.subscribe(AudioNotification::Kind::applicationDidBecomeActive,
                                                       [](const AudioNotification&) { handleAppBecameActive(); }));
            s.isMonitoring = true;
        }
    }
    // Logged outside the lock: a log sink may call back in.
    Bridge::log(already ? std::string("AudioMonitor: Already monitoring")
                        : "AudioMonitor: Started monitoring for '" + devicePattern + "'");
}

void AudioSessionMonitor::stopMonitoring()
{
    auto& s = state();
    std::vector<AudioNotificationCenter::Subscription> ended;
    bool was;
    {
        std::lock_guard lock(s.mutex);
        was = s.isMonitoring;
        if (was) {
            // Moved out so that the subscriptions end after the lock is released. A handler
            // running at that moment needs the same mutex to read the pattern.
            ended = std::move(s.subscriptions);
            s.subscriptions.clear();
            s.isMonitoring = false;
            s.devicePattern.reset();
            // Checks already scheduled still run with their copy of the pattern, but then find no
            // callback to tell.
            s.callback = nullptr;
        }
    }
    ended.clear();
    Bridge::log(was ? "AudioMonitor: Stopped monitoring" : "AudioMonitor: Not currently monitoring");
}

bool AudioSessionMonitor::isMonitoring()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.isMonitoring;
}

// Unlike stopMonitoring, this also forgets the stored probe, the last pairing line and the classic
// link flag, and destroys the instance. References from getInstance must not be used afterwards.
void AudioSessionMonitor::resetForTesting()
{
    auto& s = state();
    // Declared before the lock, so it is destroyed after it: the subscriptions end once the mutex
    // is free again.
    std::vector<AudioNotificationCenter::Subscription> ended;
    std::lock_guard lock(s.mutex);
    ended = std::move(s.subscriptions);
    s.subscriptions.clear();
    s.isMonitoring = false;
    s.devicePattern.reset();
    s.callback = nullptr;
    s.lastPairFlow.clear();
    s.lastBluetoothProbe.reset();
    s.glassesReportClassicLink = false;
    s.instance.reset();
}

} // namespace vorlen
