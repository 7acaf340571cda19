#include "vorlen/sim/peers/SimulatedGlasses.hpp"

#include "support/KitTestEnvironment.hpp"
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKDelegate.hpp"
#include "vorlen/sim/peers/PeerBase.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace vorlen::peers {
namespace {

using namespace std::chrono_literals;

class PcmCollector : public VorlenBluetoothSDKDelegate {
public:
    void didReceiveMicPcm(VorlenBluetoothSDK&, const MicPcmEvent& event) override
    {
        const auto& bytes = event.pcm();
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            samples.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    std::vector<std::int16_t> samples;
};

// The kit's log lines.
class LogCollector : public PcmCollector {
public:
    void didLog(VorlenBluetoothSDK&, const std::string& message) override { lines.push_back(message); }
    std::vector<std::string> lines;
};

// The amplitude of the component at `frequency` in 16 kHz samples (a single-bin DFT).
double amplitudeAt(const std::vector<std::int16_t>& samples, double frequency)
{
    double re = 0;
    double im = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(i) / 16000.0;
        re += samples[i] * std::cos(phase);
        im += samples[i] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(samples.size());
}

// With the microphone on, each model's glasses send a 441 Hz tone of amplitude 8000 in their own codec (LC3 for
// the camera glasses, G1 and G2, Opus for NIMO and AR99); what the kit decodes and hands the host carries it and little
// else.
TEST(SimulatedMicrophone, TheKitDecodesTheToneEachModelSends)
{
    const std::vector<std::pair<std::string, DeviceModel>> models = {{"live", DeviceModel::vorlenLive},
                                                                     {"g1", DeviceModel::g1},
                                                                     {"nimo", DeviceModel::nimo},
                                                                     {"ar99", DeviceModel::ar99}};
    for (const auto& [name, model] : models) {
        SCOPED_TRACE(name);
        testing::KitTestEnvironment env;
        auto& loop = env.loop();
        auto glasses = makeSimulatedGlasses(env.world(), name);
        ASSERT_TRUE(glasses);
        auto sdk =
            VorlenBluetoothSDK::create(VorlenBluetoothSDKConfiguration(BluetoothSdkAnalyticsConfiguration(false)));
        auto collector = std::make_shared<PcmCollector>();
        sdk->setDelegate(collector);
        loop.advance(100ms);
        sdk->connect(Device(model, glasses->name(), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt));
        ASSERT_TRUE(loop.advanceUntil([&] { return sdk->glasses().connected(); }, 60s));
        loop.advance(5s);
        sdk->setMicState(true, true, false, false);
        ASSERT_TRUE(loop.advanceUntil([&] { return !collector->samples.empty(); }, 5s));
        // Sent at the pace it is heard, none of it lost: two seconds bring two seconds of audio.
        const auto first = collector->samples.size();
        loop.advance(2s);
        EXPECT_NEAR(static_cast<double>(collector->samples.size() - first), 32000, 1600);
        ASSERT_GE(collector->samples.size(), 16000u);
        // The first decoded frames are the codec's start-up; the steady tone follows.
        const std::vector<std::int16_t> steady(collector->samples.end() - 16000, collector->samples.end());
        EXPECT_NEAR(amplitudeAt(steady, 441), 8000, 1600);
        EXPECT_LT(amplitudeAt(steady, 1000), 400);
        EXPECT_LT(amplitudeAt(steady, 3000), 400);

        sdk->setMicState(false, true, false, false);
        loop.advance(1s);
        const auto stopped = collector->samples.size();
        loop.advance(1s);
        EXPECT_EQ(collector->samples.size(), stopped) << "audio after the microphone was switched off";
        sdk->invalidate();
        sdk.reset();
        loop.advance(1s);
        glasses.reset();
        loop.advance(1s);
    }
}

// The simulated camera glasses stand for glasses paired as the phone's audio output: once the phone is ready they
// report their classic audio link up, at every connection, so the kit's audio setup is connected and never asks the
// user to connect them in the settings, even long past the wait for that link.
TEST(SimulatedMicrophone, TheCameraGlassesReportTheirBluetoothAudioUpAtEveryConnection)
{
    testing::KitTestEnvironment env;
    auto& loop = env.loop();
    auto glasses = makeSimulatedGlasses(env.world(), "live");
    ASSERT_TRUE(glasses);
    auto sdk = VorlenBluetoothSDK::create(VorlenBluetoothSDKConfiguration(BluetoothSdkAnalyticsConfiguration(false)));
    auto logs = std::make_shared<LogCollector>();
    sdk->setDelegate(logs);
    loop.advance(100ms);
    const Device device(DeviceModel::vorlenLive, glasses->name(), std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    const auto lines = [&](const std::string& start) {
        return std::count_if(logs->lines.begin(), logs->lines.end(),
                             [&](const std::string& line) { return line.starts_with(start); });
    };
    for (int connection = 1; connection <= 2; ++connection) {
        SCOPED_TRACE(connection);
        sdk->connect(device);
        ASSERT_TRUE(loop.advanceUntil([&] { return sdk->glasses().connected(); }, 60s));
        loop.advance(20s);
        EXPECT_EQ(lines("PAIRFLOW: classic_link a2dp=true hfp=true"), connection);
        EXPECT_EQ(lines("PAIRFLOW: audio_setup state=connected "), connection);
        sdk->disconnect();
        ASSERT_TRUE(loop.advanceUntil([&] { return !sdk->glasses().connected(); }, 10s));
        loop.advance(2s);
    }
    EXPECT_EQ(lines("PAIRFLOW: audio_setup state=needs_user"), 0);
    sdk->invalidate();
    sdk.reset();
    loop.advance(1s);
    glasses.reset();
    loop.advance(1s);
}

// How each model's glasses lay out one microphone notification: the characteristic it comes on, whether a
// notification there is audio, and the milliseconds of audio it holds (a wrong layout is a failure).
struct MicrophoneLayout {
    const char* model;
    DeviceModel kind;
    const char* characteristic;
    std::function<bool(const Bytes&)> isAudio;
    std::function<int(const Bytes&)> audioMs;
};

// Header 0xF1, a sequence byte one more each notification, then whole LC3 frames of `frameBytes`, 10 ms each.
std::function<int(const Bytes&)> lc3Packets(std::size_t frameBytes, bool sequenced)
{
    auto last = std::make_shared<std::optional<std::uint8_t>>();
    return [frameBytes, sequenced, last](const Bytes& value) {
        if (value.size() < 2 + frameBytes || value[0] != 0xF1 || (value.size() - 2) % frameBytes != 0) {
            ADD_FAILURE() << "LC3 packet of " << value.size() << " bytes";
            return 0;
        }
        if (sequenced && *last)
            EXPECT_EQ(value[1], static_cast<std::uint8_t>(**last + 1));
        *last = value[1];
        return static_cast<int>((value.size() - 2) / frameBytes) * 10;
    };
}

const std::vector<MicrophoneLayout>& microphoneLayouts()
{
    static const std::vector<MicrophoneLayout> layouts = {
        {"live", DeviceModel::vorlenLive, "6E400002-B5A3-F393-E0A9-E50E24DCCA9E", [](const Bytes&) { return true; },
         lc3Packets(40, true)},
        // The arm's packets of every kind come on one characteristic; audio is opcode 0xF1.
        {"g1", DeviceModel::g1, "6E400003-B5A3-F393-E0A9-E50E24DCCA9E",
         [](const Bytes& value) { return !value.empty() && value[0] == 0xF1; }, lc3Packets(20, false)},
        // Bare 40-byte LC3 frames, at most five to a notification.
        {"g2", DeviceModel::g2, "00002760-08C2-11E1-9073-0E8AC72E6402", [](const Bytes&) { return true; },
         [](const Bytes& value) {
             if (value.empty() || value.size() > 200 || value.size() % 40 != 0) {
                 ADD_FAILURE() << "G2 audio of " << value.size() << " bytes";
                 return 0;
             }
             return static_cast<int>(value.size() / 40) * 10;
         }},
        // 0x52, the arm (3 right, 2 left), the body's length (little-endian); the body: a sequence, the count of
        // entries, a byte, then entries of a length byte, eight header bytes (byte 3: the Opus length) and one
        // 20 ms Opus packet.
        {"nimo", DeviceModel::nimo, "00002025-0000-1000-8000-00805F9B34FB", [](const Bytes&) { return true; },
         [](const Bytes& value) {
             if (value.size() < 8 || value[0] != 0x52 || (value[1] != 2 && value[1] != 3) ||
                 value.size() != 4u + (value[2] | (value[3] << 8))) {
                 ADD_FAILURE() << "NIMO packet of " << value.size() << " bytes";
                 return 0;
             }
             const int count = value[6];
             std::size_t at = 8;
             for (int i = 0; i < count; ++i) {
                 if (at >= value.size() || at + 1 + value[at] > value.size() || value[at] < 8 ||
                     value[at] != 8 + value[at + 4]) {
                     ADD_FAILURE() << "NIMO entry " << i << " at " << at;
                     return 0;
                 }
                 at += 1 + value[at];
             }
             EXPECT_EQ(at, value.size());
             return count * 20;
         }},
        // One 48-byte frame: 00 00 00 28, four more header bytes, one 40-byte 20 ms Opus packet.
        {"ar99", DeviceModel::ar99, "F6B26AAF-41A5-93F5-F640-AC3BA3C73597", [](const Bytes&) { return true; },
         [](const Bytes& value) {
             if (value.size() != 48 || !std::equal(value.begin(), value.begin() + 4, Bytes{0, 0, 0, 0x28}.begin())) {
                 ADD_FAILURE() << "AR99 notification of " << value.size() << " bytes";
                 return 0;
             }
             return 20;
         }},
    };
    return layouts;
}

// With the microphone on, each model's glasses send their audio as real ones lay it out, at the pace it is heard,
// and the kit takes every notification without a complaint in its log.
TEST(SimulatedMicrophone, EachModelLaysOutItsAudioAsItsGlassesDo)
{
    for (const auto& layout : microphoneLayouts()) {
        SCOPED_TRACE(layout.model);
        testing::KitTestEnvironment env;
        auto& loop = env.loop();
        auto glasses = makeSimulatedGlasses(env.world(), layout.model);
        ASSERT_TRUE(glasses);
        auto sdk =
            VorlenBluetoothSDK::create(VorlenBluetoothSDKConfiguration(BluetoothSdkAnalyticsConfiguration(false)));
        auto logs = std::make_shared<LogCollector>();
        sdk->setDelegate(logs);
        loop.advance(100ms);
        sdk->connect(Device(layout.kind, glasses->name(), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt));
        ASSERT_TRUE(loop.advanceUntil([&] { return sdk->glasses().connected(); }, 60s));
        loop.advance(5s);
        const auto characteristic = *BleUuid::parse(layout.characteristic);
        const auto audio = [&] {
            std::vector<Bytes> out;
            for (auto* peripheral : glasses->peripherals())
                for (const auto& reply : peripheral->sent())
                    if (reply.characteristic == characteristic && layout.isAudio(reply.value))
                        out.push_back(reply.value);
            return out;
        };
        ASSERT_TRUE(audio().empty());
        sdk->setMicState(true, true, false, false);
        ASSERT_TRUE(loop.advanceUntil([&] { return !audio().empty(); }, 5s));
        logs->lines.clear();
        const auto before = audio().size();
        loop.advance(2s);
        const auto sent = audio();
        int ms = 0;
        for (auto i = before; i < sent.size(); ++i)
            ms += layout.audioMs(sent[i]);
        EXPECT_NEAR(ms, 2000, 100);
        for (const auto& line : logs->lines)
            for (const char* complaint : {"Opus decode summary", "resync", "Invalid LC3", "invalid LC3",
                                          "Failed to decode", "decode failed", "decode error"})
                EXPECT_EQ(line.find(complaint), std::string::npos) << line;

        sdk->setMicState(false, true, false, false);
        loop.advance(1s);
        sdk->invalidate();
        sdk.reset();
        loop.advance(1s);
        glasses.reset();
        loop.advance(1s);
    }
}

} // namespace
} // namespace vorlen::peers
