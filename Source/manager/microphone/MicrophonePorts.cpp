/*
 * Connects the microphone and audio device interfaces to the kit's shared phone microphone and
 * audio session monitor. Every call first asks whether an audio backend exists and otherwise
 * answers with false, an empty result or no action, so callers need no check of their own. The
 * factories hand out stateless adapters.
 */
#include "vorlen/manager/microphone/MicrophonePorts.hpp"

#include "vorlen/audio/AudioSessionMonitor.hpp"
#include "vorlen/audio/PhoneAudioMonitor.hpp"
#include "vorlen/audio/PhoneMic.hpp"
#include "vorlen/platform/audio/AudioBackend.hpp"

namespace vorlen {
namespace {

class KitPhoneMicrophone : public PhoneMicrophone {
public:
    bool isRecordingWithMode(std::string_view mode) override
    {
        // Looked up anew on each call rather than kept, so a backend that appears or goes after
        // construction is noticed. Null makes the answer false.
        auto mic = phoneMic();
        return mic && mic->isRecordingWithMode(mode);
    }
    bool startMode(std::string_view mode) override
    {
        auto mic = phoneMic();
        return mic && mic->startMode(mode);
    }
    bool stopMode(std::string_view mode) override
    {
        auto mic = phoneMic();
        return mic && mic->stopMode(mode);
    }
    bool checkPermissions() override
    {
        auto mic = phoneMic();
        return mic && mic->checkPermissions();
    }
    bool startRecording() override
    {
        auto mic = phoneMic();
        return mic && mic->startRecording();
    }
    void stopRecording() override
    {
        // Without a microphone there is nothing to stop, and the call ends silently.
        if (auto mic = phoneMic())
            mic->stopRecording();
    }

private:
    // The phone microphone needs the audio platform; without one there is nothing to capture.
    static std::shared_ptr<PhoneMic> phoneMic() { return AudioBackend::sharedPtr() ? PhoneMic::shared() : nullptr; }
};

class KitAudioDeviceMonitor : public GlassesAudioDeviceMonitor {
public:
    bool isDevicePaired(std::string_view pattern) override
    {
        // The backend test comes first, so the monitor is not reached without one.
        return AudioBackend::sharedPtr() && AudioSessionMonitor::isDevicePaired(std::string(pattern));
    }
    BluetoothAudioRoute::ProfileObservation observeProfiles(std::string_view pattern) override
    {
        // A default observation stands for having no audio platform to ask.
        if (!AudioBackend::sharedPtr())
            return {};
        return AudioSessionMonitor::observeProfiles(std::string(pattern));
    }
    bool isOtherAudioDeviceConnected(std::string_view pattern) override
    {
        return AudioBackend::sharedPtr() && AudioSessionMonitor::isOtherAudioDeviceConnected(std::string(pattern));
    }
};

} // namespace

std::shared_ptr<PhoneMicrophone> makePhoneMicrophone()
{
    return std::make_shared<KitPhoneMicrophone>();
}

std::shared_ptr<GlassesAudioDeviceMonitor> makeGlassesAudioDeviceMonitor()
{
    return std::make_shared<KitAudioDeviceMonitor>();
}

bool ownAppAudioPlaying()
{
    return PhoneAudioMonitor::getInstance()->isOwnAppAudioPlaying();
}

} // namespace vorlen
