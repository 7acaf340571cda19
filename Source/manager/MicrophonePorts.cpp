#include "manager/MicrophonePorts.hpp"

#include "audio/PhoneMic.hpp"
#include "platform/audio/AudioBackend.hpp"

namespace vorlen {
namespace {

class KitPhoneMicrophone : public PhoneMicrophone {
public:
    bool isRecordingWithMode(std::string_view mode) override
    {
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
        if (auto mic = phoneMic())
            mic->stopRecording();
    }

private:
    // The phone microphone needs the audio platform; without one there is nothing to capture.
    static std::shared_ptr<PhoneMic> phoneMic() { return AudioBackend::sharedPtr() ? PhoneMic::shared() : nullptr; }
};

} // namespace

std::shared_ptr<PhoneMicrophone> makePhoneMicrophone() { return std::make_shared<KitPhoneMicrophone>(); }

} // namespace vorlen
