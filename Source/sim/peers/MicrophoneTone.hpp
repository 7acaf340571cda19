#pragma once

#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ble/BleTypes.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace vorlen {
class PcmConverter;
}

namespace vorlen::peers {

// What a simulated microphone hears: a steady tone, 16 kHz mono, handed out in the codec of the model's glasses and
// sent at the pace real glasses send, so that the microphone, speech detection and playback can be tried.
class MicrophoneTone {
public:
    // Whole cycles only in whole seconds, so that no two of the packets a second holds are alike.
    static constexpr double frequency = 441.0;
    static constexpr int sampleRate = 16000;
    static constexpr double amplitude = 8000.0;

    explicit MicrophoneTone(Runtime& runtime);
    ~MicrophoneTone();
    MicrophoneTone(const MicrophoneTone&) = delete;
    MicrophoneTone& operator=(const MicrophoneTone&) = delete;

    // `send` makes and sends one packet every `period` until stop(); a second start restarts.
    void start(Clock::duration period, std::function<void()> send);
    void stop() { timer_.stop(); }
    bool running() const { return timer_.running(); }

    // The next samples of the tone, where the last call ended: signed 16-bit little-endian.
    Bytes pcm(std::size_t samples);
    // The next `frames` 10 ms LC3 frames of `frameSize` bytes each, back to back.
    Bytes lc3(std::size_t frames, std::int64_t frameSize);
    // The next 20 ms as one Opus packet: VOIP, 16 kbit/s constant rate.
    Bytes opus();

private:
    struct OpusState;
    RepeatingTimer timer_;
    std::uint64_t position_ = 0;
    std::unique_ptr<PcmConverter> lc3_;
    std::unique_ptr<OpusState> opus_;
};

} // namespace vorlen::peers
