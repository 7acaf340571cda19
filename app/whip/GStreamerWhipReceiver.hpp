#pragma once

#include "servers/Credential.hpp"
#include "whip/WhipFrameSink.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace vorlen::example {

// Why the receiver did not start. The domain and codes are what the app shows and tells apart.
class GStreamerWhipReceiverError : public std::runtime_error {
public:
    static constexpr const char* domain = "com.vorlen.bluetoothsdk.example.ios-webrtc-receiver.gstreamer";
    enum Code { pipelineNotCreated = 1, pipelineDidNotStart = 2, portUnavailable = 3 };

    GStreamerWhipReceiverError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

struct GStreamerWhipReceiverOptions {
    // Host name of a public STUN server (port 19302); empty for host candidates only, as in tests.
    std::string stunServer{};
    // How long an offer waits for the answer's ICE candidates.
    std::chrono::milliseconds iceGatheringTimeout{5'000};
    // How long one offer may take from its arrival to its answer, gathering included.
    std::chrono::milliseconds negotiationTimeout{8'000};
    // RFC 7675 consent: a session whose publisher has sent nothing for this long, or whose ICE has failed, is
    // ended and freed as a DELETE would end it.
    std::chrono::milliseconds consentTimeout{30'000};
};

// The phone's WHIP receiver: its own WHIP endpoint on 127.0.0.1 in front of a webrtcbin pipeline that takes
// H.264 video and Opus audio, decodes the video to 480x270 BGRA frames for the frame sink and drops the audio.
// Start, stop and destruction belong to one thread; the callbacks and the sink are called from the endpoint's,
// the bus poll's and the pipeline's threads, so set them while the receiver is idle.
class GStreamerWhipReceiver {
public:
    explicit GStreamerWhipReceiver(GStreamerWhipReceiverOptions options = {});
    ~GStreamerWhipReceiver(); // stops
    GStreamerWhipReceiver(const GStreamerWhipReceiver&) = delete;
    GStreamerWhipReceiver& operator=(const GStreamerWhipReceiver&) = delete;

    // Stops what runs, then serves WHIP at `port` (0: any free port) and starts the pipeline. The media library
    // is initialised at the first start. Returns the bound port; throws GStreamerWhipReceiverError.
    std::uint16_t start(const std::string& advertisedHost, std::int64_t port);
    // The credential every WHIP request must carry and the proxy's secret, for the next start; until one is set a
    // fresh one that nobody knows keeps everyone out.
    void setAccess(StreamAccess access);
    // Tears everything down; harmless when idle. Reports "Receiver stopped".
    void stop();

    // "http://<advertised host>:<port>/whip/endpoint" while running.
    std::optional<std::string> whipURL() const;
    std::uint64_t renderedFrameCount() const;
    void setFrameSink(std::shared_ptr<WhipFrameSink> sink);

    std::function<void(const std::string& line)> onStateChanged;
    std::function<void()> onFrameRendered;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vorlen::example
