#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

// A failure of the audio platform, with a description meant for people.
class AudioError : public std::runtime_error {
public:
    explicit AudioError(const std::string& description) : std::runtime_error(description) {}
    std::string description() const { return what(); }
};

// Raw port type texts, as the kit's route rules compare them.
namespace AudioPortType {
inline constexpr std::string_view builtInMic = "MicrophoneBuiltIn";
inline constexpr std::string_view builtInSpeaker = "Speaker";
inline constexpr std::string_view builtInReceiver = "Receiver";
inline constexpr std::string_view headphones = "Headphones";
inline constexpr std::string_view headsetMic = "MicrophoneWired";
inline constexpr std::string_view bluetoothHFP = "BluetoothHFP";
inline constexpr std::string_view bluetoothA2DP = "BluetoothA2DPOutput";
inline constexpr std::string_view bluetoothLE = "BluetoothLE";
// What a phone app running on a desktop sees for any Bluetooth device.
inline constexpr std::string_view bluetooth = "Bluetooth";
} // namespace AudioPortType

struct AudioPort {
    std::string portType;
    std::string portName;
    std::string uid;
    bool operator==(const AudioPort&) const = default;
};

struct AudioRoute {
    std::vector<AudioPort> inputs;
    std::vector<AudioPort> outputs;
    bool operator==(const AudioRoute&) const = default;
};

enum class AudioSampleFormat { float32, int16 };

struct AudioFormat {
    AudioSampleFormat sampleFormat = AudioSampleFormat::float32;
    double sampleRate = 0;
    std::uint32_t channels = 0;
    bool interleaved = false;

    bool operator==(const AudioFormat&) const = default;
    std::string description() const;
};

// PCM samples of one format, kept one plane per channel whatever the format's
// interleaving says (the planes are what the kit's code reads and writes).
class AudioPcmBuffer {
public:
    // Null when the capacity is 0 or absurdly large, or the format has no channels.
    static std::shared_ptr<AudioPcmBuffer> create(const AudioFormat& format, std::uint32_t frameCapacity);

    const AudioFormat& format() const { return format_; }
    std::uint32_t frameCapacity() const { return capacity_; }
    std::uint32_t frameLength() const { return length_; }
    void setFrameLength(std::uint32_t frames) { length_ = frames < capacity_ ? frames : capacity_; }

    // Null unless the buffer holds samples of that type and the channel exists.
    float* floatChannel(std::uint32_t channel);
    const float* floatChannel(std::uint32_t channel) const;
    std::int16_t* int16Channel(std::uint32_t channel);
    const std::int16_t* int16Channel(std::uint32_t channel) const;

private:
    AudioPcmBuffer(const AudioFormat& format, std::uint32_t capacity);
    AudioFormat format_;
    std::uint32_t capacity_;
    std::uint32_t length_ = 0;
    std::vector<float> floats_;
    std::vector<std::int16_t> ints_;
};

} // namespace vorlen
