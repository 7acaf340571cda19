#include "vorlen/sim/peers/SimulatedGlasses.hpp"

#include "support/KitTestEnvironment.hpp"
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKDelegate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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

} // namespace
} // namespace vorlen::peers
