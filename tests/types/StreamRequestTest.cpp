#include "vorlen/types/StreamRequest.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

namespace vorlen {
namespace {

using nlohmann::json;

json defaultIce()
{
    return {{"stun", std::string(kDefaultStunServer)}};
}

TEST(StreamRequest, WritesTheStartStreamMessage)
{
    struct Case {
        StreamRequest request;
        json expected;
    };
    const json base = {{"type", "start_stream"}, {"streamId", "s1"}, {"sound", true}};
    auto with = [&](json extra) {
        auto out = base;
        out.update(extra);
        return out;
    };
    const Case cases[] = {
        {{"rtmp://live/app/key", "s1"}, with({{"streamUrl", "rtmp://live/app/key"}})},
        {{"https://whip.example/ep", "s1"}, with({{"streamUrl", "https://whip.example/ep"}, {"ice", defaultIce()}})},
        {{"http://192.168.1.5:8190/whip/endpoint", "s1"},
         with({{"streamUrl", "http://192.168.1.5:8190/whip/endpoint"}, {"ice", defaultIce()}})},
        {{"HTTPS://whip.example/ep", "s1"}, with({{"streamUrl", "HTTPS://whip.example/ep"}})},
        {{.streamUrl = "https://w", .streamId = "s1", .ice = StreamIceConfig{""}},
         with({{"streamUrl", "https://w"}, {"ice", {{"stun", ""}}}})},
        {{.streamUrl = "https://w", .streamId = "s1", .ice = StreamIceConfig{}},
         with({{"streamUrl", "https://w"}, {"ice", defaultIce()}})},
        {{.streamUrl = "srt://h:9000", .streamId = "s1", .ice = StreamIceConfig{}},
         with({{"streamUrl", "srt://h:9000"}})},
        {{.streamUrl = "srt://h:9000", .streamId = "s1", .ice = StreamIceConfig{"stun:own:3478"}},
         with({{"streamUrl", "srt://h:9000"}, {"ice", {{"stun", "stun:own:3478"}}}})},
        {{.streamUrl = "rtmp://r", .streamId = "s1", .sound = false, .captureAudio = false, .telemetry = false},
         with({{"streamUrl", "rtmp://r"}, {"sound", false}, {"captureAudio", false}, {"telemetry", false}})},
        {{.streamUrl = "rtmp://r", .streamId = "s1", .authToken = "", .traceId = "", .telemetry = true},
         with({{"streamUrl", "rtmp://r"}, {"telemetry", true}})},
        {{.streamUrl = "rtmp://r", .streamId = "s1", .authToken = "tok", .traceId = "t1"},
         with({{"streamUrl", "rtmp://r"}, {"authToken", "tok"}, {"traceId", "t1"}})},
        {{.streamUrl = "rtmp://r", .streamId = "s1", .video = StreamVideoConfig{.fps = 15}},
         with({{"streamUrl", "rtmp://r"}, {"video", {{"frameRate", 15}}}})},
        {{.streamUrl = "rtmp://r", .streamId = "s1", .video = StreamVideoConfig{}, .audio = StreamAudioConfig{}},
         with({{"streamUrl", "rtmp://r"}})},
        {{.streamUrl = "rtmp://r",
          .streamId = "s1",
          .video = StreamVideoConfig{1280, 720, 2000000, 1000000, 1500000, 30, "balanced"},
          .audio = StreamAudioConfig{64000, 48000, true, false}},
         with(
             {{"streamUrl", "rtmp://r"},
              {"video",
               {{"width", 1280},
                {"height", 720},
                {"bitrate", 2000000},
                {"minBitrateBps", 1000000},
                {"initialBitrateBps", 1500000},
                {"frameRate", 30},
                {"degradationPreference", "balanced"}}},
              {"audio",
               {{"bitrate", 64000}, {"sampleRate", 48000}, {"echoCancellation", true}, {"noiseSuppression", false}}}})},
        {{"", ""}, json{{"type", "start_stream"}, {"streamUrl", ""}, {"streamId", ""}, {"sound", true}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.request.values(), c.expected) << c.expected.dump();
    }
}

TEST(StreamRequest, ReadsKeysAliasesAndDefaults)
{
    const auto empty = StreamRequest::fromValues(json::object());
    EXPECT_EQ(empty.streamUrl, "");
    EXPECT_EQ(empty.streamId, "");
    EXPECT_TRUE(empty.sound);
    EXPECT_TRUE(empty.captureAudio);
    EXPECT_FALSE(empty.video || empty.audio || empty.authToken || empty.ice || empty.traceId || empty.telemetry);
    EXPECT_EQ(empty.values(),
              json::parse(R"({"type": "start_stream", "streamUrl": "", "streamId": "", "sound": true})"));

    struct Case {
        const char* body;
        std::function<void(const StreamRequest&)> check;
    };
    const Case cases[] = {
        {R"({"whipUrl": "w", "rtmpUrl": "r"})", [](auto& r) { EXPECT_EQ(r.streamUrl, "r"); }},
        {R"({"srtUrl": "s", "whipUrl": "w"})", [](auto& r) { EXPECT_EQ(r.streamUrl, "s"); }},
        {R"({"streamUrl": "", "rtmpUrl": "r"})", [](auto& r) { EXPECT_EQ(r.streamUrl, ""); }},
        {R"({"streamUrl": 5, "rtmpUrl": "r"})", [](auto& r) { EXPECT_EQ(r.streamUrl, "r"); }},
        {R"({"streamId": 9})", [](auto& r) { EXPECT_EQ(r.streamId, ""); }},
        {R"({"sound": "false"})", [](auto& r) { EXPECT_TRUE(r.sound); }},
        {R"({"sound": 0})", [](auto& r) { EXPECT_FALSE(r.sound); }},
        {R"({"sound": 2})", [](auto& r) { EXPECT_TRUE(r.sound); }},
        {R"({"ca": false})", [](auto& r) { EXPECT_FALSE(r.captureAudio); }},
        {R"({"captureAudio": true, "ca": false})", [](auto& r) { EXPECT_TRUE(r.captureAudio); }},
        {R"({"captureAudio": "no", "ca": false})", [](auto& r) { EXPECT_FALSE(r.captureAudio); }},
        {R"({"tl": 1})", [](auto& r) { EXPECT_EQ(r.telemetry, true); }},
        {R"({"telemetry": "yes", "tl": false})", [](auto& r) { EXPECT_EQ(r.telemetry, false); }},
        {R"({"auth_token": "a"})", [](auto& r) { EXPECT_EQ(r.authToken, "a"); }},
        {R"({"authToken": "b", "auth_token": "a"})", [](auto& r) { EXPECT_EQ(r.authToken, "b"); }},
        {R"({"i": {"s": "stun:x:1"}})", [](auto& r) { EXPECT_EQ(r.ice->stun, "stun:x:1"); }},
        {R"({"ice": "x", "i": {"stun": "stun:y:2"}})", [](auto& r) { EXPECT_EQ(r.ice->stun, "stun:y:2"); }},
        {R"({"ice": {}})",
         [](auto& r) {
             ASSERT_TRUE(r.ice);
             EXPECT_FALSE(r.ice->stun);
         }},
        {R"({"video": "hd", "audio": []})", [](auto& r) { EXPECT_FALSE(r.video || r.audio); }},
        {R"({"traceId": "t", "video": {"fps": 24}})",
         [](auto& r) {
             EXPECT_EQ(r.traceId, "t");
             EXPECT_EQ(r.video->fps, 24);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        c.check(StreamRequest::fromValues(json::parse(c.body)));
    }
}

TEST(StreamRequest, NestedConfigurationsReadTheirKeys)
{
    EXPECT_FALSE(StreamVideoConfig::fromValues(json()));
    EXPECT_FALSE(StreamAudioConfig::fromValues(json("x")));
    EXPECT_FALSE(StreamIceConfig::fromValues(json::array()));

    const auto fps = StreamVideoConfig::fromValues(json::parse(R"({"fps": 24})"));
    EXPECT_EQ(fps->fps, 24);
    EXPECT_EQ(fps->dictionary(), json::parse(R"({"frameRate": 24})"));
    EXPECT_EQ(StreamVideoConfig::fromValues(json::parse(R"({"frameRate": 24})"))->fps, std::nullopt);
    EXPECT_EQ(StreamVideoConfig::fromValues(json::parse(R"({"width": 1280.9, "height": "720"})"))->dictionary(),
              json::parse(R"({"width": 1280})"));

    const std::pair<const char*, std::optional<std::string>> preferences[] = {
        {R"({"dp": "balanced"})", "balanced"},
        {R"({"degradationPreference": "maintain-framerate", "dp": "balanced"})", "maintain-framerate"},
        {R"({"degradationPreference": 3, "dp": "balanced"})", "balanced"},
        {R"({})", std::nullopt},
    };
    for (const auto& [body, expected] : preferences) {
        EXPECT_EQ(StreamVideoConfig::fromValues(json::parse(body))->degradationPreference, expected) << body;
    }

    const std::pair<const char*, std::optional<bool>> flags[] = {
        {"true", true},      {"false", false},           {"1", true}, {"0", false}, {"1.0", true},
        {"2", std::nullopt}, {"\"true\"", std::nullopt},
    };
    for (const auto& [text, expected] : flags) {
        const auto body = json::parse(std::string(R"({"echoCancellation": )") + text + "}");
        EXPECT_EQ(StreamAudioConfig::fromValues(body)->echoCancellation, expected) << text;
    }
    EXPECT_EQ(StreamIceConfig::fromValues(json::parse(R"({"stun": 1, "s": "stun:s:1"})"))->stun, "stun:s:1");
}

TEST(StreamKeepAliveRequest, ReadsAndWrites)
{
    const auto empty = StreamKeepAliveRequest::fromValues(json::parse(R"({"streamId": 4})"));
    EXPECT_EQ(empty.streamId, "");
    EXPECT_EQ(empty.ackId, "");
    EXPECT_EQ(empty.values(), json::parse(R"({"type": "keep_stream_alive", "streamId": "", "ackId": ""})"));
    EXPECT_EQ((StreamKeepAliveRequest{"s1", "a1"}.values()),
              json::parse(R"({"type": "keep_stream_alive", "streamId": "s1", "ackId": "a1"})"));
}

} // namespace
} // namespace vorlen
