/*
 * Implements the scripted session as stored state behind one mutex, which each public method holds
 * for its whole body. The four calls that can fail log themselves first, then check for a scripted
 * failure, and only then store the new state. A failing call therefore shows up in calls() but
 * changes nothing else. The scripting setters skip both the log and the failure check, and the
 * getters return copies.
 */
#include "vorlen/platform/audio/sim/SimAudioSession.hpp"

namespace vorlen {

AudioCategory SimAudioSession::category() const
{
    std::lock_guard lock(mutex_);
    return category_;
}

AudioMode SimAudioSession::mode() const
{
    std::lock_guard lock(mutex_);
    return mode_;
}

std::uint32_t SimAudioSession::categoryOptions() const
{
    std::lock_guard lock(mutex_);
    return options_;
}

// The caller must already hold mutex_, which is not recursive, so locking it again here would be
// an error.
void SimAudioSession::checkFailure(Op op)
{
    auto it = failures_.find(op);
    if (it == failures_.end())
        return;
    // Copied first, because the erase below destroys the stored string.
    auto description = it->second.first;
    // With a count of 2, the first call leaves 1, the second erases the entry and the third
    // succeeds. A count of zero or less is not decremented and fails until clearFailures() or a
    // new fail() for that operation.
    if (it->second.second > 0 && --it->second.second == 0)
        failures_.erase(it);
    throw AudioError(description);
}

void SimAudioSession::setCategory(AudioCategory category, AudioMode mode, std::uint32_t options)
{
    std::lock_guard lock(mutex_);
    calls_.push_back("setCategory " + std::string(categoryName(category)) + " " +
                     std::to_string(static_cast<int>(mode)) + " " + std::to_string(options));
    checkFailure(Op::setCategory);
    category_ = category;
    mode_ = mode;
    options_ = options;
    // Reached only when no failure was thrown, so the history holds successful changes while
    // calls_ holds attempts.
    history_.push_back(category);
}

void SimAudioSession::setActive(bool active, bool notifyOthersOnDeactivation)
{
    std::lock_guard lock(mutex_);
    // The flags print as digits: setActive(true, false) logs "setActive 1 0".
    calls_.push_back("setActive " + std::to_string(active) + " " + std::to_string(notifyOthersOnDeactivation));
    checkFailure(Op::setActive);
    active_ = active;
}

AudioRoute SimAudioSession::currentRoute() const
{
    std::lock_guard lock(mutex_);
    return route_;
}

std::optional<std::vector<AudioPort>> SimAudioSession::availableInputs() const
{
    std::lock_guard lock(mutex_);
    // A missing list yields no value, which callers can tell apart from an empty list.
    if (inputsMissing_)
        return std::nullopt;
    // The filter uses the category at the time of the call, so changing the category can reveal or
    // hide a hands-free input without a new setInputs().
    std::vector<AudioPort> out;
    for (auto& p : inputs_)
        if (p.portType != AudioPortType::bluetoothHFP || categoryCanRecord(category_))
            out.push_back(p);
    return out;
}

std::optional<AudioPort> SimAudioSession::preferredInput() const
{
    std::lock_guard lock(mutex_);
    return preferred_;
}

// The port is not checked against the known inputs. An empty optional clears the preference and is
// logged as "none".
void SimAudioSession::setPreferredInput(const std::optional<AudioPort>& port)
{
    std::lock_guard lock(mutex_);
    calls_.push_back("setPreferredInput " + (port ? port->portName : std::string("none")));
    checkFailure(Op::setPreferredInput);
    preferred_ = port;
}

void SimAudioSession::overrideOutputAudioPort(AudioPortOverride port)
{
    std::lock_guard lock(mutex_);
    calls_.push_back(std::string("overrideOutput ") + (port == AudioPortOverride::none ? "none" : "speaker"));
    checkFailure(Op::overrideOutput);
    override_ = port;
}

bool SimAudioSession::recordPermissionGranted() const
{
    std::lock_guard lock(mutex_);
    return permission_;
}

bool SimAudioSession::isOtherAudioPlaying() const
{
    std::lock_guard lock(mutex_);
    return otherAudio_;
}

ApplicationState SimAudioSession::applicationState() const
{
    std::lock_guard lock(mutex_);
    return appState_;
}

bool SimAudioSession::isPhoneAppOnMac() const
{
    std::lock_guard lock(mutex_);
    return onMac_;
}

void SimAudioSession::setRoute(AudioRoute route)
{
    std::lock_guard lock(mutex_);
    route_ = std::move(route);
}

void SimAudioSession::setInputs(std::vector<AudioPort> inputs)
{
    std::lock_guard lock(mutex_);
    inputs_ = std::move(inputs);
}

void SimAudioSession::setInputsListMissing(bool missing)
{
    std::lock_guard lock(mutex_);
    inputsMissing_ = missing;
}

void SimAudioSession::setRecordPermission(bool granted)
{
    std::lock_guard lock(mutex_);
    permission_ = granted;
}

void SimAudioSession::setOtherAudioPlaying(bool playing)
{
    std::lock_guard lock(mutex_);
    otherAudio_ = playing;
}

void SimAudioSession::setApplicationState(ApplicationState state)
{
    std::lock_guard lock(mutex_);
    appState_ = state;
}

void SimAudioSession::setPhoneAppOnMac(bool onMac)
{
    std::lock_guard lock(mutex_);
    onMac_ = onMac;
}

// Changes the category without a log line, a history entry or a scripted failure, as if the change
// had not come through setCategory().
void SimAudioSession::setCategoryDirectly(AudioCategory category, AudioMode mode, std::uint32_t options)
{
    std::lock_guard lock(mutex_);
    category_ = category;
    mode_ = mode;
    options_ = options;
}

// A second script for the same operation replaces the first one, description and count alike.
void SimAudioSession::fail(Op op, std::string description, int times)
{
    std::lock_guard lock(mutex_);
    failures_[op] = {std::move(description), times};
}

void SimAudioSession::clearFailures()
{
    std::lock_guard lock(mutex_);
    failures_.clear();
}

bool SimAudioSession::isActive() const
{
    std::lock_guard lock(mutex_);
    return active_;
}

AudioPortOverride SimAudioSession::outputOverride() const
{
    std::lock_guard lock(mutex_);
    return override_;
}

std::vector<std::string> SimAudioSession::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<AudioCategory> SimAudioSession::categoryHistory() const
{
    std::lock_guard lock(mutex_);
    return history_;
}

// Empties both records but leaves the session state and the scripted failures in place.
void SimAudioSession::clearCalls()
{
    std::lock_guard lock(mutex_);
    calls_.clear();
    history_.clear();
}

} // namespace vorlen
