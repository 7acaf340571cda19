/*
 * Holds an audio session's whole state in plain fields so that tests can drive it. Code under test
 * goes through the AudioSession overrides, the scripting methods prepare what those overrides
 * return or throw, and the observation methods read back what was requested. Setting a value here
 * posts no notification; the session only stores it.
 */
#pragma once

#include "vorlen/platform/audio/AudioSession.hpp"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vorlen {

// A scripted audio session. Tests set routes, inputs, permission and failures,
// and read back what the kit asked of it.
class SimAudioSession : public AudioSession {
public:
    // Names the overrides that can be made to fail, and serves as the key of failures_.
    enum class Op { setCategory, setActive, setPreferredInput, overrideOutput };

    AudioCategory category() const override;
    AudioMode mode() const override;
    std::uint32_t categoryOptions() const override;
    void setCategory(AudioCategory category, AudioMode mode, std::uint32_t options) override;
    void setActive(bool active, bool notifyOthersOnDeactivation) override;
    AudioRoute currentRoute() const override;
    std::optional<std::vector<AudioPort>> availableInputs() const override;
    std::optional<AudioPort> preferredInput() const override;
    void setPreferredInput(const std::optional<AudioPort>& port) override;
    void overrideOutputAudioPort(AudioPortOverride port) override;
    bool recordPermissionGranted() const override;
    bool isOtherAudioPlaying() const override;
    ApplicationState applicationState() const override;
    bool isPhoneAppOnMac() const override;

    // Scripting.
    void setRoute(AudioRoute route);
    // Every input the phone knows; hands-free ones are hidden unless the category records.
    void setInputs(std::vector<AudioPort> inputs);
    void setInputsListMissing(bool missing);
    void setRecordPermission(bool granted);
    void setOtherAudioPlaying(bool playing);
    void setApplicationState(ApplicationState state);
    void setPhoneAppOnMac(bool onMac);
    // Leaving out the last two arguments resets the mode and options to their defaults; it does
    // not keep the current ones.
    void setCategoryDirectly(AudioCategory category, AudioMode mode = AudioMode::standard, std::uint32_t options = 0);
    // The next `times` calls of `op` fail with `description` (times < 0: until cleared).
    void fail(Op op, std::string description, int times = 1);
    void clearFailures();

    // Observation.
    bool isActive() const;
    AudioPortOverride outputOverride() const;
    std::vector<std::string> calls() const; // e.g. "setCategory PlayAndRecord 0 37", "setActive 1 1"
    std::vector<AudioCategory> categoryHistory() const;
    void clearCalls();

private:
    // Throws AudioError if a failure is scripted for this operation, otherwise returns without
    // effect.
    void checkFailure(Op op);

    // Mutable so that the const getters can lock it too.
    mutable std::mutex mutex_;
    AudioCategory category_ = AudioCategory::soloAmbient;
    AudioMode mode_ = AudioMode::standard;
    std::uint32_t options_ = 0;
    bool active_ = false;
    // Starts with an empty first list and the built-in speaker as the only port in the second.
    AudioRoute route_{{}, {{std::string(AudioPortType::builtInSpeaker), "Speaker", "Speaker"}}};
    std::vector<AudioPort> inputs_{
        {std::string(AudioPortType::builtInMic), "iPhone Microphone", "Built-In Microphone"}};
    bool inputsMissing_ = false;
    std::optional<AudioPort> preferred_;
    AudioPortOverride override_ = AudioPortOverride::none;
    // Granted from the start, so a test of refused recording has to call
    // setRecordPermission(false).
    bool permission_ = true;
    bool otherAudio_ = false;
    ApplicationState appState_ = ApplicationState::active;
    bool onMac_ = false;
    // Maps an operation to its error description and the number of failures left. An operation
    // without an entry succeeds.
    std::map<Op, std::pair<std::string, int>> failures_;
    // Attempts in call order, including those that then failed.
    std::vector<std::string> calls_;
    std::vector<AudioCategory> history_;
};

} // namespace vorlen
