/*
 * Checks how stream configuration and live statistics are read from JSON with fromValues and
 * written back with values. Reading is tolerant per field: a value of the wrong type becomes an
 * absent optional, while input that is not a JSON object yields no result. Video is stricter,
 * because one unreadable required field discards the whole section. Results are compared with
 * aggregates, and the main cases are written and read again to show that nothing is lost.
 */
#include "vorlen/types/StreamResolvedConfig.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace vorlen {
namespace {

using nlohmann::json;

TEST(StreamResolvedConfig, ReadsAndWritesTheResolvedConfiguration)
{
    const auto config = StreamResolvedConfig::fromValues(json::parse(R"({"transport": "whip",
        "video": {"width": 1280, "height": 720, "bitrate": 2000000, "fps": 30}, "audio": {"sampleRate": 48000}})"));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->transport, StreamTransport::whip);
    EXPECT_EQ(config->video, (StreamResolvedVideoConfig{1280, 720, std::nullopt, std::nullopt, 2000000, 30.0}));
    EXPECT_EQ(config->audio, (StreamResolvedAudioConfig{std::nullopt, 48000, std::nullopt, std::nullopt}));
    const auto written = config->values();
    EXPECT_EQ(written, json::parse(R"({"transport": "whip",
        "video": {"width": 1280, "height": 720, "bitrate": 2000000, "fps": 30.0}, "audio": {"sampleRate": 48000}})"));
    // nlohmann::json compares 30 and 30.0 as equal, so the comparison above would also pass for an
    // integer; this line pins fps to a floating-point number.
    EXPECT_TRUE(written["video"]["fps"].is_number_float());
    EXPECT_EQ(StreamResolvedConfig::fromValues(written), config);

    EXPECT_FALSE(StreamResolvedConfig::fromValues(json()));
    const auto empty = StreamResolvedConfig::fromValues(json::object());
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, StreamResolvedConfig{});
    EXPECT_EQ(empty->values(), json::object());

    // An empty audio object still counts as present, since audio has no required fields. The array
    // under video is dropped without failing the rest of the config.
    const auto emptyAudio = StreamResolvedConfig::fromValues(json::parse(R"({"audio": {}, "video": [1]})"));
    EXPECT_EQ(emptyAudio->audio, StreamResolvedAudioConfig{});
    EXPECT_EQ(emptyAudio->video, std::nullopt);
    EXPECT_EQ(emptyAudio->values(), json::parse(R"({"audio": {}})"));
}

TEST(StreamResolvedConfig, TransportMatchesExactly)
{
    // Matching is case-sensitive and limited to strings. The audio bitrate added to each body
    // shows that a rejected transport does not take the other sections with it.
    const std::pair<json, std::optional<StreamTransport>> cases[] = {
        {"rtmp", StreamTransport::rtmp}, {"srt", StreamTransport::srt}, {"whip", StreamTransport::whip},
        {"WHIP", std::nullopt},          {"webrtc", std::nullopt},      {1, std::nullopt},
    };
    for (const auto& [transport, expected] : cases) {
        const auto config =
            StreamResolvedConfig::fromValues({{"transport", transport}, {"audio", {{"bitrate", 64000}}}});
        EXPECT_EQ(config->transport, expected) << transport.dump();
        EXPECT_EQ(config->audio->bitrate, 64000);
    }
    EXPECT_EQ(rawValue(StreamTransport::srt), "srt");
}

TEST(StreamResolvedConfig, VideoNeedsItsFourFields)
{
    // Width, height, bitrate and fps must all be readable numbers: the string "1280" and the
    // out-of-range 1e300 fail just like a missing key. Integer fields lose their fraction, so
    // 1280.9 becomes 1280, while fps keeps 29.97. The key "dp" also fills degradationPreference,
    // but output uses the long name.
    const std::pair<const char*, std::optional<StreamResolvedVideoConfig>> cases[] = {
        {R"({"width": 1280, "height": 720, "bitrate": 1, "fps": 29.97, "captureWidth": 1920, "captureHeight": 1080,
             "degradationPreference": ""})",
         StreamResolvedVideoConfig{1280, 720, 1920, 1080, 1, 29.97, ""}},
        {R"({"width": 1280.9, "height": 720, "bitrate": 1, "fps": 30, "dp": "maintain"})",
         StreamResolvedVideoConfig{1280, 720, std::nullopt, std::nullopt, 1, 30.0, "maintain"}},
        {R"({"width": 1280, "height": 720, "bitrate": 1})", std::nullopt},
        {R"({"width": "1280", "height": 720, "bitrate": 1, "fps": 30})", std::nullopt},
        {R"({"width": 1280, "bitrate": 1, "fps": 30})", std::nullopt},
        {R"({"width": 1280, "height": 720, "fps": 30})", std::nullopt},
        {R"({"width": 1e300, "height": 720, "bitrate": 1, "fps": 30})", std::nullopt},
    };
    for (const auto& [body, expected] : cases) {
        EXPECT_EQ(StreamResolvedVideoConfig::fromValues(json::parse(body)), expected) << body;
    }
    const auto maintained = StreamResolvedVideoConfig::fromValues(
        json::parse(R"({"width": 1, "height": 2, "bitrate": 3, "fps": 4, "dp": "maintain"})"));
    EXPECT_EQ(
        maintained->values(),
        json::parse(R"({"width": 1, "height": 2, "bitrate": 3, "fps": 4.0, "degradationPreference": "maintain"})"));

    const StreamResolvedVideoConfig base{1280, 720, std::nullopt, std::nullopt, 1, 30};
    auto withCapture = base;
    withCapture.captureWidth = 1920;
    EXPECT_NE(base, withCapture);
    EXPECT_EQ(StreamResolvedVideoConfig::fromValues(json::parse(R"({"width": 1280, "height": 720, "bitrate": 1,
        "fps": 30.0})")),
              StreamResolvedVideoConfig::fromValues(json::parse(R"({"width": 1280, "height": 720, "bitrate": 1,
        "fps": 30})")));
}

TEST(StreamResolvedConfig, AudioBooleansAcceptAnyNumber)
{
    // Zero is false and other numbers are true, including 0.5, which would turn false if it were
    // cut to an integer first. The quoted "true" is a string and reads as absent.
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"1", true}, {"2", true}, {"true", true}, {"0", false}, {"0.5", true}, {"\"true\"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto body = json::parse(std::string(R"({"echoCancellation": )") + text + "}");
        EXPECT_EQ(StreamResolvedAudioConfig::fromValues(body)->echoCancellation, expected) << text;
    }
    EXPECT_FALSE(StreamResolvedAudioConfig::fromValues(json("x")));
}

TEST(StreamLiveStats, ReadsNumbersAsReported)
{
    const auto stats = StreamLiveStats::fromValues(json::parse(R"({"bitrate": 2500000.7, "droppedFrames": "3",
        "duration": 9007199254740993, "fps": 29, "temperatureC": 41.5})"));
    ASSERT_TRUE(stats);
    // 2500000.7 is cut to 2500000, and the empty third slot is droppedFrames, because "3" is a
    // string.
    EXPECT_EQ(*stats, (StreamLiveStats{2500000, 29.0, std::nullopt, 9007199254740993, 41.5}));
    const auto written = stats->values();
    EXPECT_EQ(written, json::parse(R"({"bitrate": 2500000, "fps": 29.0, "duration": 9007199254740993,
        "temperatureC": 41.5})"));
    EXPECT_TRUE(written["fps"].is_number_float());
    // 9007199254740993 is 2^53 + 1, which a double cannot hold; a detour through double would give
    // 9007199254740992.
    EXPECT_EQ(written["duration"].get<std::int64_t>(), 9007199254740993);
    EXPECT_EQ(StreamLiveStats::fromValues(written), stats);
    EXPECT_EQ(StreamLiveStats::fromValues(json::object())->values(), json::object());
    EXPECT_FALSE(StreamLiveStats::fromValues(json::array()));
}

TEST(StreamLiveStats, NumbersWithoutA64BitFormReadAsAbsent)
{
    // The numbers here are not finite or lie outside the signed 64-bit range: 2^63 is one above
    // the maximum and -1e19 is below the minimum of about -9.22e18. They must read as absent, not
    // wrap or clamp.
    const json cases[] = {
        json(std::numeric_limits<double>::quiet_NaN()),
        json(std::numeric_limits<double>::infinity()),
        json(-std::numeric_limits<double>::infinity()),
        json(9223372036854775808.0), // 2^63
        json(-1e19),
        json(std::numeric_limits<std::uint64_t>::max()),
        json("12"),
        json(nullptr),
    };
    // dump() prints non-finite numbers as null, so the failure messages of the first three cases
    // look alike.
    for (const auto& value : cases) {
        EXPECT_EQ(streamInt64Value(&value), std::nullopt) << value.dump();
        const auto stats =
            StreamLiveStats::fromValues({{"bitrate", value}, {"droppedFrames", value}, {"duration", value}});
        EXPECT_EQ(*stats, StreamLiveStats{}) << value.dump();
    }
    // The first edge evaluates to -2^63, the smallest int64, so the lower bound is inclusive. -3.9
    // becomes -3 because truncation goes toward zero, and true counts as 1.
    const json edges[] = {json(-9223372036854775807.0 - 1.0), json(-3.9), json(std::int64_t{-1}), json(true)};
    const std::int64_t expected[] = {std::numeric_limits<std::int64_t>::min(), -3, -1, 1};
    for (std::size_t i = 0; i < std::size(edges); ++i) {
        EXPECT_EQ(streamInt64Value(&edges[i]), expected[i]) << edges[i].dump();
    }
    EXPECT_EQ(streamInt64Value(nullptr), std::nullopt);
}

} // namespace
} // namespace vorlen
