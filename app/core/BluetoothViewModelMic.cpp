#include "core/BluetoothViewModel.hpp"

#include "core/GlassesPredicates.hpp"
#include "core/MicRecordingFile.hpp"
#include "core/StatusLabels.hpp"

#include <algorithm>

namespace vorlen::example {
namespace {

// What the user did, or that the link was lost: an Unpair is no disconnection to the one who tapped it.
std::string cutCause(MicCut cut)
{
    return cut == MicCut::unpair ? "because the glasses were unpaired" : "because the glasses disconnected";
}

std::string cutBeforeAudioHint(MicCut cut)
{
    return "The recording ended " + cutCause(cut) + ", before any audio came.";
}
std::string cutKeptHint(MicCut cut)
{
    return "The recording ended " + cutCause(cut) + "; what it recorded is kept.";
}
std::string playbackCutBefore(MicCut cut)
{
    return "Playback stopped " + cutCause(cut) + ". ";
}

// LAST ACTION names the tap by the card's button.
const char* const bluetoothSettingsAction = "Bluetooth settings";

const char* const playbackCutBySoundServer = "Playback stopped because the sound server went away.";
const char* const startCutBySoundServer = "Could not start mic playback because the sound server went away.";
const char* const noAudioOutput = "No audio output is available.";

} // namespace

void BluetoothViewModel::didReceiveMicPcm(const MicPcmEvent& event)
{
    if (!micRecording.get())
        return;
    const auto& pcm = event.pcm();
    micPcmData_.insert(micPcmData_.end(), pcm.begin(), pcm.end());
    pcmFrames = pcmFrames.get() + 1;
    pcmBytes = pcmBytes.get() + static_cast<std::int64_t>(pcm.size());
}

void BluetoothViewModel::didReceiveMicLc3(const MicLc3Event& event)
{
    if (!micRecording.get())
        return;
    append("LIVE", "received LC3 mic frame while PCM recording is enabled (" + std::to_string(event.lc3().size()) +
                       " bytes, " + std::to_string(event.frameDurationMs()) + "ms)");
}

// ---- microphone recording and playback

void BluetoothViewModel::toggleMic()
{
    if (micRecording.get())
        runAction("Stop microphone", [this] { stopMicRecording(); });
    else
        runAction("Start microphone", [this] { startMicRecording(); });
}

void BluetoothViewModel::startMicRecording()
{
    requireConnected("stream microphone audio");
    stopMicPlayback();
    micPcmData_.clear();
    micRecordingUrl_.reset();
    micPlaybackHint = std::nullopt;
    lastMicDurationSeconds = std::nullopt;
    lastMicBytes = 0;
    pcmFrames = 0;
    pcmBytes = 0;
    micElapsedSeconds = 0;
    micStartedAt_ = Clock::now();
    sdk_->setMicState(true, true, false, false);
    micRecording = true;
    startMicElapsedTimer();
}

void BluetoothViewModel::startMicElapsedTimer()
{
    micElapsedTask_.reset();
    micElapsedTask_ = std::make_unique<RepeatingTimer>();
    std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
    micElapsedTask_->start(std::chrono::milliseconds(250), [weak] {
        auto self = weak.lock();
        if (!self || !self->micStartedAt_)
            return;
        auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - *self->micStartedAt_).count();
        self->micElapsedSeconds = std::max<std::int64_t>(elapsed, 0);
    });
}

void BluetoothViewModel::stopMicElapsedTimer()
{
    micElapsedTask_.reset();
    micStartedAt_.reset();
}

void BluetoothViewModel::stopMicRecording(MicCut cut)
{
    if (glassesConnected())
        sdk_->setMicState(false, true, false, false);
    micRecording = false;
    // A microphone switched off hears no one: speech last reported ends with the recording.
    if (speaking.get() == std::optional(true))
        speaking = false;
    stopMicElapsedTimer();
    const auto n = micPcmData_.size();
    if (cut != MicCut::none)
        append("LIVE", "microphone recording ended " + cutCause(cut));
    if (n == 0) {
        micRecordingUrl_.reset();
        lastMicDurationSeconds = std::nullopt;
        lastMicBytes = 0;
        micPlaybackHint = cut != MicCut::none
                              ? cutBeforeAudioHint(cut)
                              : std::string("No speech audio captured. Keep the glasses connected, speak while "
                                            "recording, and try again.");
        append("LIVE", "microphone stopped with no PCM data");
        return;
    }
    try {
        const auto file = env_.temporaryFolder / micRecordingFileName;
        writeFileAtomically(file, wavData(micPcmData_));
        micRecordingUrl_ = file;
        // The length the audio has, read as a clock reads (whole seconds gone), so it agrees with the bytes shown.
        constexpr std::size_t bytesPerSecond = std::size_t{micSampleRate} * micChannelCount * micBitsPerSample / 8;
        lastMicDurationSeconds = static_cast<std::int64_t>(n / bytesPerSecond);
        lastMicBytes = static_cast<std::int64_t>(n);
        micPlaybackHint = cut != MicCut::none ? std::optional<std::string>(cutKeptHint(cut)) : std::nullopt;
        append("LIVE", "saved microphone WAV " + std::to_string(n) + " bytes");
    } catch (const std::exception& e) {
        micRecordingUrl_.reset();
        lastMicDurationSeconds = std::nullopt;
        lastMicBytes = 0;
        micPlaybackHint = "Failed to save microphone WAV: " + std::string(e.what());
        append("TX", "failed to save microphone WAV: " + std::string(e.what()));
    }
}

void BluetoothViewModel::forgetMicCutHint()
{
    // What was kept stays said by the last recording's line.
    const auto& hint = micPlaybackHint.get();
    const auto cutSaid = [&hint](MicCut cut) {
        return hint == cutKeptHint(cut) || hint == cutBeforeAudioHint(cut) ||
               (hint && hint->starts_with(playbackCutBefore(cut)));
    };
    if (cutSaid(MicCut::disconnection) || cutSaid(MicCut::unpair))
        micPlaybackHint = std::nullopt;
    // A Play refused for want of the glasses' output, or advice to pair them again, no longer holds once the glasses
    // are back as that output.
    else if (env_.audioRoute &&
             (hint == env_.audioRoute->glassesOutputInstruction() + " before playback." ||
              (hint && hint->find(env_.audioRoute->glassesOutputAfterUnpair()) != std::string::npos)) &&
             glassesAudioOutputName())
        micPlaybackHint = std::nullopt;
}

void BluetoothViewModel::playMicRecording()
{
    if (micPlaying.get())
        runAction("Stop mic playback", [this] { stopMicPlayback(); });
    else
        runAction("Play mic recording", [this] { startMicPlayback(false); });
}

void BluetoothViewModel::startMicPlayback(bool restart)
{
    if (!micRecordingUrl_ || lastMicBytes.get() <= 0)
        throw ExampleActionError("Record microphone audio before playback.");
    stopMicPlayback();
    bool routed = false;
    try {
        auto outputName = requireGlassesAudioRoute();
        routed = true;
        if (!env_.players)
            throw ExampleActionError("Could not start mic playback.");
        std::weak_ptr<BluetoothViewModel> weak = weak_from_this();
        // An earlier player's end may still be on its way once a newer one plays: it ends nothing of that one.
        const auto number = ++micPlayerNumber_;
        const auto ownPlayback = [weak, number]() -> std::shared_ptr<BluetoothViewModel> {
            auto self = weak.lock();
            return self && self->micPlayer_ && self->micPlayerNumber_ == number ? self : nullptr;
        };
        WavPlayerCallbacks callbacks;
        callbacks.finished = [ownPlayback](bool) {
            Runtime::shared().post([ownPlayback] {
                if (auto self = ownPlayback())
                    self->stopMicPlayback();
            });
        };
        callbacks.decodeError = [ownPlayback](std::optional<std::string> description) {
            auto text = description.value_or("decode error");
            Runtime::shared().post([ownPlayback, text] {
                if (auto self = ownPlayback()) {
                    self->append("TX", "mic playback failed: " + text);
                    self->stopMicPlayback();
                }
            });
        };
        auto player = env_.players->makePlayer(*micRecordingUrl_, std::move(callbacks));
        player->prepareToPlay();
        if (restart)
            player->setCurrentTime(0);
        micPlayer_ = std::move(player);
        micPlaying = true;
        micPlaybackHint = std::nullopt;
        sdk_->setOwnAppAudioPlaying(true);
        if (micPlayer_->play()) {
            append("LIVE", "playing through " + outputName);
            return;
        }
        stopMicPlayback();
        throw ExampleActionError("Could not start mic playback.");
    } catch (...) {
        auto failure = std::current_exception();
        // A server that went away as the Play began fails it before its loss is told here: said as the loss is.
        if (!audioOutputAvailable())
            failure = std::make_exception_ptr(ExampleActionError(routed ? startCutBySoundServer : noAudioOutput));
        stopMicPlayback();
        micPlaybackHint = errorDescription(failure);
        std::rethrow_exception(failure);
    }
}

bool BluetoothViewModel::audioOutputAvailable() const
{
    return env_.audioRoute && env_.audioRoute->hasOutput();
}

void BluetoothViewModel::audioOutputFound()
{
    // A playback the lost server cut, or kept from starting, can play again, and there is an output again.
    if (const auto& hint = micPlaybackHint.get();
        hint == playbackCutBySoundServer || hint == startCutBySoundServer || hint == noAudioOutput)
        micPlaybackHint = std::nullopt;
    objectWillChange.emit(StateChange{StateArea::system});
}

void BluetoothViewModel::audioOutputLost()
{
    if (micPlaying.get()) {
        stopMicPlayback();
        append("LIVE", "mic playback stopped because the sound server went away");
        micPlaybackHint = std::string(playbackCutBySoundServer);
    }
    objectWillChange.emit(StateChange{StateArea::system});
}

std::string BluetoothViewModel::requireGlassesAudioRoute()
{
    if (!env_.audioRoute)
        throw ExampleActionError(noAudioOutput);
    env_.audioRoute->setPlaybackCategory();
    env_.audioRoute->activate();
    for (const auto& output : env_.audioRoute->currentOutputs())
        if (isBluetoothAudioOutput(output))
            return output.name;
    throw ExampleActionError(glassesOutputWords() + " before playback.");
}

std::string BluetoothViewModel::glassesOutputWords() const
{
    return noGlassesPaired(glassesValues.get(), bluetoothValues.get()) ? env_.audioRoute->glassesOutputAfterUnpair()
                                                                       : env_.audioRoute->glassesOutputInstruction();
}

std::optional<std::string> BluetoothViewModel::glassesAudioOutputName() const
{
    if (!audioOutputAvailable())
        return std::nullopt;
    try {
        for (const auto& output : env_.audioRoute->currentOutputs())
            if (isBluetoothAudioOutput(output))
                return output.name;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

void BluetoothViewModel::stopMicPlayback()
{
    const bool wasPlaying = micPlaying.get();
    if (micPlayer_)
        micPlayer_->stop();
    micPlayer_.reset();
    if (wasPlaying)
        sdk_->setOwnAppAudioPlaying(false);
    micPlaying = false;
    if (wasPlaying)
        micPlaybackHint = std::nullopt;
    if (env_.audioRoute)
        env_.audioRoute->deactivate();
}

void BluetoothViewModel::stopMicPlaybackAsGlassesWent(MicCut cut)
{
    const bool wasPlaying = micPlaying.get();
    stopMicPlayback();
    if (!wasPlaying) {
        // A playback cut earlier by the glasses' going asked to connect them: unpaired, they are paired again first.
        if (const auto& hint = micPlaybackHint.get(); cut == MicCut::unpair && env_.audioRoute && hint &&
                                                      hint->starts_with(playbackCutBefore(MicCut::disconnection)))
            micPlaybackHint = playbackCutBefore(MicCut::disconnection) + env_.audioRoute->glassesOutputAfterUnpair() +
                              ", then press Play.";
        return;
    }
    append("LIVE", "mic playback stopped " + cutCause(cut));
    // Unpaired glasses are no longer saved: there is nothing to connect until they are paired again.
    const auto instruction = !env_.audioRoute        ? std::string(pairGlassesInstruction)
                             : cut == MicCut::unpair ? env_.audioRoute->glassesOutputAfterUnpair()
                                                     : env_.audioRoute->glassesOutputInstruction();
    micPlaybackHint = playbackCutBefore(cut) + instruction + ", then press Play.";
}

void BluetoothViewModel::openBluetoothSettings()
{
    // Play is named only where it can be pressed: while the recording plays, the button beside the words is Stop.
    const bool playable = hasMicRecording() && !micRecording.get() && !micPlaying.get() && audioOutputAvailable();
    const bool bluetoothPage = env_.urlOpener->open("App-Prefs:root=Bluetooth");
    bool opened = bluetoothPage;
    if (!opened && env_.urlOpener->hasAppSettings()) {
        env_.urlOpener->openAppSettings();
        opened = true;
    }
    // The Console tells what came of the tap, as the card does: only a settings page shown asks to select the glasses.
    // It is no action of the runner's, so LAST ACTION is set here: it would otherwise still tell of the tap before.
    if (opened) {
        append("LIVE", "Open the system's Bluetooth settings and select the glasses as the audio output.");
        calmMicHint_ = std::string("Select the glasses in the system's Bluetooth settings, then return here") +
                       (playable ? " and press Play." : ".");
        micPlaybackHint = calmMicHint_;
        lastAction = std::string("Opened: ") + (bluetoothPage ? bluetoothSettingsAction : "the app's settings page");
        return;
    }
    const auto output = glassesAudioOutputName();
    // Without an audio output the card already says so in its own line.
    std::string said;
    if (output)
        said = env_.audioRoute->glassesOutputInPlace(*output);
    else if (audioOutputAvailable())
        said = glassesOutputWords();
    append("LIVE", "nothing on this computer opened the Bluetooth settings" + (said.empty() ? "" : ". " + said + "."));
    std::string hint = "This computer has no Bluetooth settings page the app can open.";
    if (!said.empty())
        hint += " " + said + (!playable ? "." : output ? ": press Play." : ", then press Play.");
    // With the glasses already the output nothing failed: there was nothing to open them for.
    calmMicHint_ = output ? std::optional(hint) : std::nullopt;
    micPlaybackHint = hint;
    lastAction = (output ? "Finished: " : "Failed: ") + std::string(bluetoothSettingsAction) + " - " + hint;
}

} // namespace vorlen::example
