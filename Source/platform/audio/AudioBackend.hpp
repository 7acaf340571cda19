#pragma once

#include "vorlen/platform/audio/AudioConverter.hpp"
#include "vorlen/platform/audio/AudioEngine.hpp"
#include "vorlen/platform/audio/AudioNotifications.hpp"
#include "vorlen/platform/audio/AudioSession.hpp"

#include <memory>
#include <optional>

namespace vorlen {

// The audio platform: one session and notification centre per process, and
// engines made on demand. Start-up code or a test installs the backend.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    virtual AudioSession& session() = 0;
    virtual AudioNotificationCenter& notifications() = 0;
    virtual std::unique_ptr<AudioOutputEngine> makeOutputEngine() = 0;
    virtual std::unique_ptr<AudioInputEngine> makeInputEngine() = 0;
    // True once the media services went away for good: from the moment the backend knows, before its
    // mediaServicesLost notification has reached anyone, so that a failure then can be told for what it is.
    virtual bool mediaServicesLost() const { return false; }

    // Absent when the platform refuses the format.
    virtual std::optional<AudioFormat> makeFormat(AudioSampleFormat sampleFormat, double sampleRate,
                                                  std::uint32_t channels, bool interleaved);
    virtual std::unique_ptr<AudioConverter> makeConverter(const AudioFormat& from, const AudioFormat& to);

    // Throws std::logic_error when no backend was installed.
    static AudioBackend& shared();
    static std::shared_ptr<AudioBackend> sharedPtr();
    static void install(std::shared_ptr<AudioBackend> backend);
};

} // namespace vorlen
