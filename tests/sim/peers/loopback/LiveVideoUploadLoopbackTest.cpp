// The simulated camera glasses' upload through the kit's real HTTP client to a loopback server: the server's
// awkward answers, on the glasses' own time bounds (virtual time; the server's sockets are real).
#include "vorlen/sim/peers/live/LiveCameraGlasses.hpp"

#include "../VideoStop.hpp"
#include "CameraGlassesLink.hpp"
#include "support/HttpFixture.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/types/BluetoothSdkError.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace vorlen::peers {
namespace {

using namespace std::chrono_literals;
using test::ScriptedResponse;

class LoopbackVideoUpload : public CameraGlassesLink {
protected:
    // The glasses stop and upload only what they record: "video-9" is started first.
    std::shared_ptr<StopOutcome> stop(const std::string& url)
    {
        auto started = std::make_shared<StopOutcome>();
        boost::asio::co_spawn(loop.io(), runStart(sdk, started, "video-9"), boost::asio::detached);
        loop.advance(500ms);
        EXPECT_EQ(started->status, "recording_started");
        auto out = std::make_shared<StopOutcome>();
        boost::asio::co_spawn(loop.io(), runStop(sdk, out, "video-9", url, std::nullopt), boost::asio::detached);
        loop.advance(500ms);
        return out;
    }
    // Lets the client's worker and the server's thread do their real-time part, then the link carry the report.
    bool settles(const std::shared_ptr<StopOutcome>& out)
    {
        for (int i = 0; i < 50 && !out->done; ++i) {
            loop.runUntil([&] { return out->done; }, 100ms);
            loop.advance(100ms);
        }
        return out->done;
    }
};

// A server that takes the upload and never answers: the glasses give up after 30 s without data and say so.
TEST_F(LoopbackVideoUpload, AServerThatNeverAnswersIsGivenUpAfterThirtySeconds)
{
    server.on("POST", "/upload", ScriptedResponse{.mode = ScriptedResponse::Mode::neverAnswer});
    auto out = stop(server.url("/upload"));
    ASSERT_TRUE(server.waitForRequests(1));
    loop.runUntil([] { return false; }, 100ms); // the worker sends the body
    loop.advance(28s);
    EXPECT_FALSE(out->done);
    loop.advance(2s);
    ASSERT_TRUE(settles(out));
    EXPECT_EQ(out->code, "video_upload_failed");
    EXPECT_EQ(out->message, "Upload failed: The request timed out.");
}

// What a hostile or missing server makes of the upload: each stop ends with the reason, and a credential in the
// address never shows in it.
struct ServerCase {
    const char* name;
    std::function<std::string(test::HttpFixture&)> url;
    const char* status;            // the stop's status, or none when it fails
    const char* message;           // the start of the failure's message
    const char* landsAt = nullptr; // the path that receives the recording
};

class AwkwardServer : public LoopbackVideoUpload, public ::testing::WithParamInterface<ServerCase> {};

TEST_P(AwkwardServer, TheStopEndsWithTheServersOutcome)
{
    const auto& c = GetParam();
    server.on("POST", "/big", ScriptedResponse::text(200, std::string(100 * 1024, 'x')));
    server.on("POST", "/garbled", ScriptedResponse::text(200, std::string("\xff\xfe\xfd", 3)));
    server.on("POST", "/moved", ScriptedResponse::redirect(307, server.url("/upload")));
    server.on("POST", "/upload", ScriptedResponse::json(200, R"({"ok":true})"));
    auto out = stop(c.url(server));
    ASSERT_TRUE(settles(out)) << "the stop did not end";
    if (c.status) {
        EXPECT_EQ(out->status, c.status);
        EXPECT_FALSE(out->code) << *out->message;
    } else {
        EXPECT_EQ(out->code, "video_upload_failed");
        EXPECT_EQ(out->message.value_or("").rfind(c.message, 0), 0u) << out->message.value_or("");
    }
    EXPECT_EQ(out->message.value_or("").find("secret"), std::string::npos) << *out->message;
    if (c.landsAt) {
        const auto requests = server.requests();
        EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                                [&](const auto& r) {
                                    return r.method == "POST" && r.path == c.landsAt &&
                                           r.body.find("name=\"video\"") != std::string::npos;
                                }))
            << "the recording did not reach " << c.landsAt;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, AwkwardServer,
    ::testing::Values(
        ServerCase{"refused", [](auto&) { return "http://127.0.0.1:" + std::to_string(closedPort()) + "/upload"; },
                   nullptr, "Upload failed: Could not connect to the server."},
        ServerCase{"withCredential",
                   [](auto&) { return "http://user:secret@127.0.0.1:" + std::to_string(closedPort()) + "/upload"; },
                   nullptr, "Upload failed: "},
        ServerCase{"ipv6Literal", [](auto&) { return "http://[::1]:" + std::to_string(closedPort()) + "/upload"; },
                   nullptr, "Upload failed: "},
        ServerCase{"file", [](auto&) { return std::string("file:///etc/passwd"); }, nullptr, "Upload failed: "},
        ServerCase{"ftp", [](auto&) { return std::string("ftp://127.0.0.1/upload"); }, nullptr, "Upload failed: "},
        ServerCase{"noHost", [](auto&) { return std::string("http:///upload"); }, nullptr, "Upload failed: "},
        ServerCase{"hugeAnswer", [](auto& s) { return s.url("/big"); }, nullptr, "Upload failed: "},
        ServerCase{"garbledAnswer", [](auto& s) { return s.url("/garbled"); }, "recording_stopped", nullptr},
        ServerCase{"redirected", [](auto& s) { return s.url("/moved"); }, "recording_stopped", nullptr, "/upload"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vorlen::peers
