/*
 * Checks the JSON bodies that Bridge's senders give for pairing, microphone audio, voice activity,
 * health, settings and battery, including values taken from DeviceStore or the clock instead of
 * arguments. A test calls a sender and reads the event back through only(), which also has to take
 * it out of the record, since the next comparison expects just the newest event. Sends on the
 * test's own thread can be read at once, while one from another thread needs loop.poll() first.
 * Store values stay set for later sends in a test, so the order of steps matters.
 */
#include "BridgeEventsFixture.hpp"

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include <thread>

using namespace vorlen;
using json = nlohmann::json;
using StatusEvents = vorlen::testing::BridgeEvents;

TEST_F(StatusEvents, PairingAndProgressBodies)
{
    Bridge::sendExtractionProgress(40, 400, 1000);
    EXPECT_EQ(only(),
              (json{{"type", "extraction_progress"}, {"percentage", 40}, {"bytesRead", 400}, {"totalBytes", 1000}}));

    Bridge::sendPairFailureEvent("errors:pairingCouldNotStart");
    EXPECT_EQ(only(), (json{{"type", "pair_failure"}, {"error", "errors:pairingCouldNotStart"}}));
    Bridge::sendPairFailureEvent("timeout", std::string("E1"));
    EXPECT_EQ(only(), (json{{"type", "pair_failure"}, {"error", "timeout"}, {"code", "E1"}}));

    // An empty pairing code is still a value and keeps its key, while an autoAudio of nullopt
    // leaves auto_audio out. The fields not named here show their defaults, such as
    // protocol_version 1.
    Bridge::sendPairingInfo({.hadPreviousBond = true, .pairingCode = std::string(""), .autoAudio = std::nullopt});
    EXPECT_EQ(only(), (json{{"type", "pairing_info"},
                            {"had_previous_bond", true},
                            {"classic_bond_ready", false},
                            {"secure_pairing_capable", true},
                            {"protocol_version", 1},
                            {"ownership_transfer", false},
                            {"owner_committed", false},
                            {"pairing_code", ""}}));
    Bridge::sendPairingInfo({.autoAudio = false});
    auto body = only();
    EXPECT_FALSE(body.contains("pairing_code"));
    EXPECT_EQ(body["auto_audio"], false);
}

struct FrameSizeCase {
    const char* name;
    // What the store holds before the send; a discarded value means the key is removed instead,
    // which no real JSON value could express.
    json stored;
    std::int64_t frameSize;
    // Follows from the frame size: 10 ms frames come 100 times a second, so 60 bytes give 60 * 8 *
    // 100 = 48000 bits per second and 40 bytes give 32000.
    std::int64_t bitrate;
};

class Lc3FrameSize : public StatusEvents, public ::testing::WithParamInterface<FrameSizeCase> {};

TEST_P(Lc3FrameSize, ComesFromTheStoreAsAnIntegerOrDefaultsToSixty)
{
    const auto& c = GetParam();
    if (c.stored.is_discarded())
        DeviceStore::shared().remove("bluetooth", "lc3_frame_size");
    else
        DeviceStore::shared().set("bluetooth", "lc3_frame_size", c.stored);
    Bridge::sendMicLc3({1, 2, 3});
    auto body = only();
    EXPECT_EQ(body["frameSizeBytes"], c.frameSize);
    EXPECT_EQ(body["bitrate"], c.bitrate);
    EXPECT_EQ(body["lc3"], json::binary({1, 2, 3}));
    EXPECT_EQ(body["sampleRate"], 16000);
    EXPECT_EQ(body["channels"], 1);
    EXPECT_EQ(body["encoding"], "lc3");
    EXPECT_EQ(body["frameDurationMs"], 10);
    EXPECT_EQ(body["packetizedFromGlasses"], false);
    EXPECT_FALSE(body.contains("bitsPerSample"));
    EXPECT_FALSE(body.contains("source"));
}

// A double loses its fraction, so 40.9 becomes 40, but text is not parsed and "40" falls back to
// 60. The last row is an integer too, yet 2^60 bytes times 8 bits is 2^63, one more than a signed
// 64-bit bitrate can hold, so the default applies.
INSTANTIATE_TEST_SUITE_P(Cases, Lc3FrameSize,
                         ::testing::Values(FrameSizeCase{"absent", json::value_t::discarded, 60, 48000},
                                           FrameSizeCase{"integer", 40, 40, 32000},
                                           FrameSizeCase{"double", 40.9, 40, 32000},
                                           FrameSizeCase{"numericText", "40", 60, 48000},
                                           FrameSizeCase{"overflowingSize", std::int64_t{1} << 60, 60, 48000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusEvents, PcmBodyCarriesTheCurrentMicrophoneAndVoiceActivityFlag)
{
    Bridge::sendMicPcm({9, 8});
    auto body = only();
    EXPECT_EQ(body, (json{{"type", "mic_pcm"},
                          {"pcm", json::binary({9, 8})},
                          {"sampleRate", 16000},
                          {"bitsPerSample", 16},
                          {"channels", 1},
                          {"encoding", "pcm_s16le"},
                          {"voiceActivityDetectionEnabled", false},
                          {"source", ""}}));
    DeviceStore::shared().set("bluetooth", "currentMic", "glasses");
    // With the key gone the flag reads as false, and empty audio still makes an event.
    DeviceStore::shared().remove("glasses", "voiceActivityDetectionEnabled");
    Bridge::sendMicPcm({});
    body = only();
    EXPECT_EQ(body["source"], "glasses");
    EXPECT_EQ(body["voiceActivityDetectionEnabled"], false);
    // A number is not turned into text: the source becomes empty, as it was before a microphone
    // was set.
    DeviceStore::shared().set("bluetooth", "currentMic", 3);
    Bridge::sendMicPcm({});
    EXPECT_EQ(only()["source"], "");
}

TEST_F(StatusEvents, VoiceActivityStatusUpdatesTheStoreBeforeTheEvent)
{
    std::optional<json> storedAtEvent;
    // Reads the store from inside the listener, because a check after the call could not tell
    // which of the two came first.
    bridge.onEvent([&](const std::string& name, const json&) {
        if (name == "voice_activity_detection_status")
            storedAtEvent = DeviceStore::shared().get("glasses", "voiceActivityDetectionEnabled");
    });
    Bridge::sendVoiceActivityDetectionStatus(true);
    EXPECT_EQ(storedAtEvent, json(true));
    EXPECT_EQ(only(), (json{{"type", "voice_activity_detection_status"}, {"voiceActivityDetectionEnabled", true}}));
    Bridge::sendMicLc3({});
    EXPECT_EQ(only()["voiceActivityDetectionEnabled"], true);

    int storeCalls = 0;
    DeviceStore::shared().store().addListener([&](const std::string&, const json&) { ++storeCalls; });
    Bridge::sendVoiceActivityDetectionStatus(true); // same value: no store notice, the event still goes
    EXPECT_EQ(storeCalls, 0);
    EXPECT_EQ(bodies().size(), 1u);
}

TEST_F(StatusEvents, MicrophoneAudioFromTheCaptureThreadReadsTheSnapshot)
{
    DeviceStore::shared().set("bluetooth", "currentMic", "phone");
    // join() makes sure the send is over, so the empty record shows that the event waits for the
    // loop and was not merely late.
    std::thread([] { Bridge::sendMicPcm({1}); }).join();
    EXPECT_TRUE(bodies().empty());
    loop.poll();
    EXPECT_EQ(only()["source"], "phone");
    EXPECT_EQ(logs.count("BLE_TRACE"), 0u);
}

TEST_F(StatusEvents, HealthSettingsSpeakingAndBattery)
{
    Clock::setWallMillis(1'700'000'000'123);
    // Times that are not known leave their keys out; the second report below has both and shows
    // them.
    Bridge::sendMicHealth(MicHealth{2, 1, std::nullopt, std::nullopt}, "sequence_gap");
    EXPECT_EQ(only(), (json{{"type", "mic_health"},
                            {"sequenceGapEvents", 2},
                            {"decodeFailures", 1},
                            {"reason", "sequence_gap"},
                            {"timestamp", 1'700'000'000'123}}));
    Bridge::sendMicHealth(MicHealth{0, 0, 5, 6}, "decode_failure");
    auto health = only();
    EXPECT_EQ(health["lastLc3ReceivedAt"], 5);
    EXPECT_EQ(health["lastPcmProducedAt"], 6);

    Bridge::saveSetting("default_wearable", json{{"nested", true}});
    EXPECT_EQ(only(), (json{{"type", "save_setting"}, {"key", "default_wearable"}, {"value", {{"nested", true}}}}));

    Bridge::sendSpeakingStatus(true);
    auto speaking = only();
    // The type is checked apart from the value, because nlohmann/json treats an integer and a
    // float of the same value as equal. Speaking events carry an integer time, battery events a
    // float.
    EXPECT_TRUE(speaking["timestamp"].is_number_integer());
    EXPECT_EQ(speaking["timestamp"], 1'700'000'000'123);

    Bridge::sendBatteryStatus(77, true);
    auto battery = only();
    EXPECT_TRUE(battery["timestamp"].is_number_float());
    EXPECT_EQ(battery["level"], 77);
    EXPECT_EQ(battery["charging"], true);

    Bridge::sendHeadUp(false);
    EXPECT_EQ(only(), (json{{"type", "head_up"}, {"up", false}}));
}
