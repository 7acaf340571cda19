/*
 * Pins the rules for stream addresses from the pasted text to what is shown and sent: protocol
 * names, validation messages, scheme and host tests, preview URLs, status words and request
 * values. Most tests run a table of inputs through one function and print the input that failed.
 * Messages are compared in full, so a new wording in the code has to be made here too. The tests
 * share no state.
 */
#include "core/StreamAddressRules.hpp"
#include "core/ExampleStorage.hpp"
#include "core/StreamRequests.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen::example {
namespace {

TEST(StreamProtocols, RawValuesLabelsAndDefaults)
{
    EXPECT_EQ(exampleStreamProtocolFromRawValue("rtmp"), ExampleStreamProtocol::rtmp);
    EXPECT_EQ(exampleStreamProtocolFromRawValue("srt"), ExampleStreamProtocol::srt);
    EXPECT_EQ(exampleStreamProtocolFromRawValue("webrtc"), ExampleStreamProtocol::webrtc);
    // The match is exact: upper case, a leading space and the empty text are refused. "whip" is
    // refused too, as it is a label; the raw value behind it is "webrtc".
    for (const char* text : {"RTMP", " rtmp", "whip", ""})
        EXPECT_FALSE(exampleStreamProtocolFromRawValue(text)) << text;

    EXPECT_EQ(inputLabel(ExampleStreamProtocol::webrtc), "WHIP");
    EXPECT_EQ(inputLabel(ExampleStreamProtocol::srt), "SRT");
    EXPECT_EQ(inputLabel(ExampleStreamProtocol::rtmp), "RTMP");

    // A wrong size ends the test here, because front() and back() of an empty list are undefined.
    ASSERT_EQ(allStreamProtocols().size(), 3u);
    EXPECT_EQ(allStreamProtocols().front(), ExampleStreamProtocol::rtmp);
    EXPECT_EQ(allStreamProtocols().back(), ExampleStreamProtocol::webrtc);

    const auto& urls = defaultStreamUrls();
    EXPECT_EQ(urls.size(), 3u);
    EXPECT_TRUE(urls.count("http://<computer-ip>:8889/vorlen-live/whip"));
    EXPECT_FALSE(urls.count("http://<computer-ip>:8889/vorlen-live/whip "));
    EXPECT_FALSE(urls.count("HTTP://<computer-ip>:8889/vorlen-live/whip"));
    // Each default still holds the computer-ip placeholder, so validation refuses it until a real
    // host is put in.
    for (auto protocol : allStreamProtocols())
        EXPECT_EQ(streamUrlValidationMessage(defaultUrl(protocol)),
                  "Replace <computer-ip> with the matching publish URL printed by local demo cloud.");
}

// Some inputs break several rules, and the message they get shows which check comes first: empty
// text, then computer-ip, then other placeholders, then the RTMP path.
TEST(StreamAddressRules, ValidationRunsItsChecksInOrder)
{
    const std::string rtmpMessage =
        "RTMP URL must include an app and stream key, for example rtmp://<computer-ip>:1935/live/vorlen-live.";
    const std::string placeholder = "Replace the placeholder stream URL before starting.";
    struct Case {
        std::string url;
        std::optional<std::string> message;
    };
    // The second case also has angle brackets and no stream key, yet gets the computer-ip message.
    // A lone > is enough for the placeholder message, while YOUR_HOST counts only in upper case.
    // Empty path parts are skipped, so //live//cam/ counts as two parts and passes. The path check
    // covers rtmp and rtmps in any letter case; other texts, even those that are no URL, get no
    // message.
    const Case cases[] = {
        {"", "Stream URL is required."},
        {"rtmp://<computer-ip>/live",
         "Replace <computer-ip> with the matching publish URL printed by local demo cloud."},
        {"rtmp://YOUR_HOST/live/cam", placeholder},
        {"rtmp://host/<key>", placeholder},
        {"rtmp://host/a>b/c", placeholder},
        {"rtmp://your_host/live/cam", std::nullopt},
        {"rtmp://192.168.1.20:1935/live", rtmpMessage},
        {"rtmp://192.168.1.20", rtmpMessage},
        {"rtmps://192.168.1.20/live", rtmpMessage},
        {"rtmp://192.168.1.20//live//cam/", std::nullopt},
        {"RTMP://192.168.1.20/live/cam", std::nullopt},
        {"RtMp://192.168.1.20/live", rtmpMessage},
        {"srt://192.168.1.20:8890", std::nullopt},
        {"http://192.168.1.20:8889/whip", std::nullopt},
        {"not a url at all", std::nullopt},
        {"live/cam", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(streamUrlValidationMessage(c.url), c.message) << c.url;
}

TEST(StreamAddressRules, SchemeTestsCompareTheSchemeExactly)
{
    EXPECT_TRUE(isValidRtmpUrl("rtmp://8.8.8.8/live/cam"));
    EXPECT_TRUE(isValidRtmpUrl("rtmps://example.com/live/cam"));
    EXPECT_FALSE(isValidRtmpUrl("RTMP://192.168.1.20/live/cam"));
    EXPECT_FALSE(isValidRtmpUrl("http://192.168.1.20:8889/cam/whip"));
    EXPECT_FALSE(isValidRtmpUrl("rtmp:/live/cam"));
    EXPECT_TRUE(isValidSrtUrl("srt://192.168.1.20:8890"));
    EXPECT_FALSE(isValidSrtUrl("rtmp://10.0.0.5/live/cam"));
    EXPECT_FALSE(isValidSrtUrl("SRT://10.0.0.5:8890"));
    EXPECT_FALSE(isValidSrtUrl("srt://host with space"));
}

TEST(StreamAddressRules, LocalHosts)
{
    for (const char* host : {"localhost", "LOCALHOST", "glasses.local", "10.0.0.7", "10.example.com", "169.254.3.4",
                             "192.168.0.1", "172.16.0.1", "172.31.255.254"})
        EXPECT_TRUE(isLocalPreviewHost(host)) << host;
    // In the 172 range only second numbers 16 to 31 are local, so 15 and 32 fall just outside, and
    // 172.16.1 fails with three parts instead of four. The loopback addresses do not count, though
    // the name localhost does.
    for (const char* host :
         {"127.0.0.1", "172.32.0.1", "172.15.0.1", "172.16.1", "::1", "[::1]", "example.com", "8.8.8.8", ""})
        EXPECT_FALSE(isLocalPreviewHost(host)) << host;
}

TEST(StreamAddressRules, PreviewDerivations)
{
    struct Case {
        std::optional<std::string> (*derive)(const std::string&);
        std::string url;
        std::optional<std::string> preview;
    };
    // RTMP previews take http or https, always port 8888, drop the query and keep user info and
    // fragment. SRT previews take their path from the stream id and drop user info and fragment.
    // WHIP previews lose a last path part "whip" and the query, but "whip/" with its trailing
    // slash stays, and the host need not be local. No preview comes from an RTMP or SRT host that
    // is not local, a scheme of the wrong kind or case, or an SRT address without a stream id.
    const Case cases[] = {
        {rtmpHlsPreviewUrl, "rtmp://192.168.1.20:1935/live/cam?x=1", "http://192.168.1.20:8888/live/cam/index.m3u8"},
        {rtmpHlsPreviewUrl, "rtmps://10.0.0.5/app/cam", "https://10.0.0.5:8888/app/cam/index.m3u8"},
        {rtmpHlsPreviewUrl, "rtmp://10.0.0.5", "http://10.0.0.5:8888/index.m3u8"},
        {rtmpHlsPreviewUrl, "rtmp://user:pw@10.0.0.5/live/cam#f", "http://user:pw@10.0.0.5:8888/live/cam/index.m3u8#f"},
        {rtmpHlsPreviewUrl, "rtmp://8.8.8.8/live/cam", std::nullopt},
        {rtmpHlsPreviewUrl, "RTMP://192.168.1.20/live/cam", std::nullopt},
        {srtHlsPreviewUrl, "srt://192.168.1.20:8890?streamid=publish:cam", "http://192.168.1.20:8888/cam/index.m3u8"},
        {srtHlsPreviewUrl, "srt://u:p@192.168.1.20:8890?StreamID=read:live/cam:x:y#f",
         "http://192.168.1.20:8888/live/cam/index.m3u8"},
        {srtHlsPreviewUrl, "srt://192.168.1.20:8890", std::nullopt},
        {srtHlsPreviewUrl, "srt://8.8.8.8:8890?streamid=publish:cam", std::nullopt},
        {webrtcPreviewUrl, "http://192.168.1.20:8889/cam/whip", "http://192.168.1.20:8889/cam"},
        {webrtcPreviewUrl, "http://192.168.1.20:8889/whip", "http://192.168.1.20:8889/"},
        {webrtcPreviewUrl, "http://192.168.1.20:8889/cam/whip/?x=1", "http://192.168.1.20:8889/cam/whip/"},
        {webrtcPreviewUrl, "https://example.com/cam/whip", "https://example.com/cam"},
        {webrtcPreviewUrl, "rtmp://192.168.1.20/live/cam", std::nullopt},
        {webrtcPreviewUrl, "HTTP://192.168.1.20:8889/cam/whip", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.derive(c.url), c.preview) << c.url;
}

TEST(StreamAddressRules, SrtStreamPaths)
{
    struct Case {
        std::string query;
        std::optional<std::string> path;
    };
    // The key matches in any letter case and its first occurrence wins. The value is
    // percent-decoded, loses its "publish:" or "Read:" and whatever follows the next colon, then
    // its outer slashes: publish:live/cam:x:y gives live/cam. When nothing is left, as after
    // "publish:", there is no path.
    const Case cases[] = {
        {"streamid=publish:cam", "cam"},
        {"streamid=Read:cam", "cam"},
        {"streamid=cam", "cam"},
        {"streamid=/live/cam/", "live/cam"},
        {"streamid=publish:live/cam:x:y", "live/cam"},
        {"streamid=publish:", std::nullopt},
        {"StreamID=cam", "cam"},
        {"streamid", std::nullopt},
        {"other=1&streamid=a&streamid=b", "a"},
        {"streamid=%2Flive%2Fcam", "live/cam"},
    };
    for (const auto& c : cases) {
        auto components = UrlComponents::parse("srt://10.0.0.5:8890?" + c.query);
        // The result is dereferenced next, so a failed parse has to end the test here.
        ASSERT_TRUE(components) << c.query;
        EXPECT_EQ(srtStreamPath(*components), c.path) << c.query;
    }
    auto bare = UrlComponents::parse("srt://10.0.0.5:8890");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(srtStreamPath(*bare));
}

TEST(StreamAddressRules, SetupMessagesPutTheDetailBetweenTheParentheses)
{
    EXPECT_EQ(localRtmpSetupMessage("invalid response"),
              "Local RTMP/HLS server not reachable (invalid response). Run python3 local-demo-cloud/server.py and "
              "paste the printed RTMP publish URL.");
    EXPECT_EQ(localSrtSetupMessage("x"), "Local SRT/HLS server not reachable (x). Run python3 "
                                         "local-demo-cloud/server.py and paste the printed SRT publish URL.");
    EXPECT_EQ(localWebrtcSetupMessage(""), "Local WebRTC server not reachable (). Run python3 "
                                           "local-demo-cloud/server.py and paste the printed WHIP publish URL.");
    // The probe's own sentence keeps its stop; the message adds none after it.
    EXPECT_EQ(localRtmpSetupMessage("The request timed out."),
              "Local RTMP/HLS server not reachable (The request timed out.) Run python3 local-demo-cloud/server.py "
              "and paste the printed RTMP publish URL.");
}

TEST(StreamAddressRules, AnAddressIsOfTheKindItsSchemeNames)
{
    const std::pair<const char*, std::optional<ExampleStreamProtocol>> cases[] = {
        {"rtmp://192.168.1.20:1935/live/cam", ExampleStreamProtocol::rtmp},
        {"RTMPS://media.example.net/live/cam", ExampleStreamProtocol::rtmp},
        {"srt://192.168.1.20:8890?streamid=publish:cam", ExampleStreamProtocol::srt},
        {"http://192.168.1.20:8889/cam/whip", ExampleStreamProtocol::webrtc},
        {"HTTPS://media.example.net/cam/whip", ExampleStreamProtocol::webrtc},
        {"rist://192.168.1.20:1968", std::nullopt},
        {"192.168.1.20:8890", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [url, kind] : cases)
        EXPECT_EQ(streamProtocolOfAddress(url), kind) << url;
}

// What the glasses report of a stream to a server, as the tab says it: the reason of an error and the attempts of a
// reconnection included, none of the report's keys.
TEST(StreamRequests, ServerStreamReportsInWords)
{
    // Status and flags are read together: "stopped" with streaming true reads as running, and
    // without a status the flags decide. The attempt limit and the reason are added only when the
    // report has them. After "error_" the rest of the status becomes the reason, and an unknown
    // status is reported as an error that quotes it.
    const std::pair<MessageDictionary, const char*> cases[] = {
        {{{"status", "initializing"}, {"streamId", "ios-1"}}, "RTMP stream starting on the glasses"},
        {{{"status", "streaming"}, {"streamId", "ios-1"}}, "RTMP stream running"},
        {{{"status", "stopping"}}, "RTMP stream stopping"},
        {{{"status", "stopped"}}, "RTMP stream stopped"},
        {{{"status", "reconnecting"}, {"attempt", 2}, {"maxAttempts", 5}, {"reason", "network lost"}},
         "RTMP stream reconnecting: attempt 2 of 5 (network lost)"},
        {{{"status", "reconnecting"}, {"attempt", 1}}, "RTMP stream reconnecting: attempt 1"},
        {{{"status", "reconnected"}, {"attempt", 2}}, "RTMP stream reconnected"},
        {{{"status", "reconnect_failed"}, {"maxAttempts", 5}},
         "RTMP stream ended: the glasses could not reconnect after 5 attempts"},
        {{{"status", "error"}, {"errorDetails", "Could not connect to RTMP server 10.0.0.5:1935: refused"}},
         "RTMP stream error: Could not connect to RTMP server 10.0.0.5:1935: refused"},
        {{{"status", "error_not_streaming"}}, "RTMP stream error: not_streaming"},
        {{{"status", "banana"}}, "RTMP stream error: Unknown stream status: banana"},
        {{{"status", "stopped"}, {"streaming", true}}, "RTMP stream running"},
        {{{"streaming", true}, {"reconnecting", true}, {"attempt", 3}}, "RTMP stream reconnecting: attempt 3"},
        {{{"streaming", false}}, "RTMP stream stopped"},
    };
    for (const auto& [values, words] : cases)
        EXPECT_EQ(serverStreamStatusWords(StreamStatus::fromValues(values), "RTMP"), words) << values.dump();
}

TEST(StreamRequests, IdentifiersAndRequestValues)
{
    // Seconds become whole milliseconds, cut and not rounded: 1700000000.1239 ends in 123, not
    // 124.
    EXPECT_EQ(streamIdentifier(serverStreamIdPrefix, 1700000000.1234), "ios-1700000000123");
    EXPECT_EQ(streamIdentifier(directStreamIdPrefix, 1700000000.1239), "ios-gst-1700000000123");
    EXPECT_EQ(streamIdentifier("ios-", 1700000001.1234), "ios-1700000001123");

    auto request = makeStreamRequest("rtmp://10.0.0.5/live/cam", "ios-1", 24);
    EXPECT_EQ(request.streamUrl, "rtmp://10.0.0.5/live/cam");
    EXPECT_EQ(request.streamId, "ios-1");
    EXPECT_TRUE(request.sound);
    EXPECT_TRUE(request.captureAudio);
    ASSERT_TRUE(request.video);
    EXPECT_EQ(request.video->fps, 24);
    // Of the video settings only the frame rate passed in, 24, is filled; the others stay unset.
    EXPECT_FALSE(request.video->width || request.video->height || request.video->bitrate ||
                 request.video->minBitrateBps || request.video->initialBitrateBps ||
                 request.video->degradationPreference);
    EXPECT_FALSE(request.audio || request.authToken || request.ice || request.traceId || request.telemetry);
}

} // namespace
} // namespace vorlen::example
