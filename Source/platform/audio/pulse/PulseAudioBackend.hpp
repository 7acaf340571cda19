#pragma once

#include "vorlen/platform/audio/AudioBackend.hpp"

#include <memory>
#include <optional>
#include <string>

namespace vorlen {

// The audio platform on a PulseAudio (or PipeWire-Pulse) server: output engines
// play through one playback stream per player node, input engines record the
// default source and hand blocks to the tap on a thread of their own (never the
// server's thread, so a tap may wait for the main loop). The session keeps the
// category the kit asks for; routes are the server's default sink and source.
// A server that goes away once connected is told once as mediaServicesLost, from
// the notifier's thread; the backend then plays and records nothing.
class PulseAudioBackend : public AudioBackend {
public:
    // Connects to `server` (a PulseAudio server string) or the default server.
    // Throws AudioError when no server answers within 2 s.
    static std::shared_ptr<PulseAudioBackend> connect(std::optional<std::string> server = std::nullopt,
                                                      std::string applicationName = "VorlenBluetoothSDK");
    ~PulseAudioBackend() override;

    AudioSession& session() override;
    AudioNotificationCenter& notifications() override;
    std::unique_ptr<AudioOutputEngine> makeOutputEngine() override;
    std::unique_ptr<AudioInputEngine> makeInputEngine() override;
    bool mediaServicesLost() const override;

    struct Impl;

private:
    explicit PulseAudioBackend(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
    std::unique_ptr<AudioSession> session_;
};

} // namespace vorlen
