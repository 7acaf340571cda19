/*
 * Checks the microphone events for PCM and LC3 audio, and the smaller values around them:
 * preference, health, transcription and volume results. The audio events fill in missing or
 * mistyped fields when built, so values() returns a complete, normalised dictionary. The bitrate
 * is the one default that is computed from other fields.
 */
#include "vorlen/types/MicPcmEvent.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen {
namespace {

using nlohmann::json;

TEST(MicPcmEvent, DefaultsAndNormalisedValues)
{
    const MicPcmEvent empty(json::object());
    EXPECT_EQ(empty.description(), "MicPcmEvent(bytes: 0, sampleRate: 16000, bitsPerSample: 16, channels: 1, "
                                   "encoding: pcm_s16le, voiceActivityDetectionEnabled: false)");
    // The body was empty, so these entries come from the defaults and the fixed type.
    EXPECT_EQ(empty.values().size(), 7u);
    EXPECT_EQ(empty.values()["type"], "mic_pcm");

    // Text under "pcm" is not decoded; it is replaced by an empty binary value. The rate given as
    // 8000.0 is accepted as a whole number, and the unrelated "source" key is carried along.
    const MicPcmEvent base64(json{{"pcm", "AAAA"}, {"sampleRate", 8000.0}, {"source", "glasses"}});
    EXPECT_TRUE(base64.pcm().empty());
    EXPECT_TRUE(base64.values()["pcm"].is_binary());
    EXPECT_EQ(base64.sampleRate(), 8000);
    EXPECT_EQ(base64.values()["source"], "glasses");

    const MicPcmEvent textRate(
        json{{"sampleRate", "8000"}, {"pcm", json::binary({1, 2, 3, 4})}, {"voiceActivityDetectionEnabled", 1}});
    // A rate given as text is not parsed, so the default is used instead of 8000.
    EXPECT_EQ(textRate.sampleRate(), 16000);
    EXPECT_EQ(textRate.pcm().size(), 4u);
    EXPECT_TRUE(textRate.voiceActivityDetectionEnabled());
    EXPECT_FALSE(MicPcmEvent(json{{"voiceActivityDetectionEnabled", "true"}}).voiceActivityDetectionEnabled());
}

TEST(MicLc3Event, BitrateIsComputedOnlyWithoutOne)
{
    struct Case {
        json values;
        std::int64_t duration;
        std::int64_t bitrate;
    };
    // The computed bitrate is whole frames per second times bits per frame. The defaults give 1000
    // / 10 = 100 frames of 60 * 8 = 480 bits, so 48000. A duration of 7.5 is cut to 7, and 1000 /
    // 7 gives 142 frames, so 142 * 480 = 68160; multiplying before dividing would give 68571. A
    // bitrate in the body is used as it stands, even 0. For 2^60 bytes the bit count overflows,
    // while for 2^53 it is the product with 1000 frames.
    const Case cases[] = {
        {json::object(), 10, 48000},
        {{{"frameSizeBytes", 40}}, 10, 32000},
        {{{"frameDurationMs", 7.5}}, 7, 68160},
        {{{"frameDurationMs", 0}, {"bitrate", 24000}}, 0, 24000},
        {{{"bitrate", 0}}, 10, 0},
        // A zero duration or an overflowing product never divides by zero or overflows.
        {{{"frameDurationMs", 0}}, 0, 0},
        {{{"frameSizeBytes", std::int64_t{1} << 60}}, 10, 0},
        {{{"frameSizeBytes", std::int64_t{1} << 53}, {"frameDurationMs", 1}}, 1, 0},
    };
    for (const auto& c : cases) {
        const MicLc3Event event(c.values);
        EXPECT_EQ(event.frameDurationMs(), c.duration) << c.values.dump();
        EXPECT_EQ(event.bitrate(), c.bitrate) << c.values.dump();
        // The dictionary must carry the same bitrate as the getter, including a computed one.
        EXPECT_EQ(event.values()["bitrate"], c.bitrate);
    }
    // The type in the body is overwritten. The byte count comes from the payload, 2 here, while
    // the frame size stays at its default of 60.
    const MicLc3Event event(json{{"lc3", json::binary({1, 2})}, {"type", "other"}});
    EXPECT_EQ(event.values()["type"], "mic_lc3");
    EXPECT_EQ(event.description(), "MicLc3Event(bytes: 2, sampleRate: 16000, channels: 1, frameDurationMs: 10, "
                                   "frameSizeBytes: 60, bitrate: 48000, packetizedFromGlasses: false, "
                                   "voiceActivityDetectionEnabled: false)");
}

TEST(MicValues, PreferenceHealthTranscriptionAndVolume)
{
    EXPECT_EQ(micPreferenceFromRawValue("Phone"), std::nullopt);
    EXPECT_EQ(micPreferenceFromRawValue("phone"), MicPreference::phone);
    EXPECT_EQ(rawValue(MicPreference::automatic), "auto");

    // Absent timestamps are left out of the dictionary instead of being written as null, so two
    // entries remain.
    EXPECT_EQ((MicHealth{3, 1, std::nullopt, std::nullopt}.dictionary()),
              (json{{"sequenceGapEvents", 3}, {"decodeFailures", 1}}));
    EXPECT_EQ((MicHealth{0, 0, 5, 6}.dictionary().size()), 4u);

    // The final flag has to be a real boolean here: 1 reads as false, although the audio events
    // accept it. The number under "text" becomes empty text.
    const auto transcription = LocalTranscriptionEvent::fromValues({{"text", 5}, {"isFinal", 1}});
    EXPECT_EQ(transcription.description(), "LocalTranscriptionEvent(text: , isFinal: false)");
    EXPECT_EQ(LocalTranscriptionEvent::fromValues({{"text", "hi"}, {"isFinal", true}}).description(),
              "LocalTranscriptionEvent(text: hi, isFinal: true)");

    EXPECT_EQ(GlassesMediaVolumeGetResult::fromValues(json::object()).description(),
              "GlassesMediaVolumeGetResult(level: unknown, statusCode: unknown)");
    // The level is cut to 7, and a status code of 0 is a known value, distinct from a missing one.
    EXPECT_EQ(GlassesMediaVolumeGetResult::fromValues({{"level", 7.9}, {"statusCode", 0}}).description(),
              "GlassesMediaVolumeGetResult(level: 7, statusCode: 0)");
    // The text "0" is no number, so the code stays unknown.
    EXPECT_EQ(GlassesMediaVolumeSetResult::fromValues({{"statusCode", "0"}}).description(),
              "GlassesMediaVolumeSetResult(statusCode: unknown)");
}

} // namespace
} // namespace vorlen
