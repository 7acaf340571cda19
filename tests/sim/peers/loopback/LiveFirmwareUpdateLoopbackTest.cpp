// The simulated camera glasses' own firmware update, started through the kit, against a loopback firmware host the
// test scripts: each manifest and image ends the update with its verdict, and only an intact, newer image changes the
// version the glasses report. Digests come from OpenSSL itself.
#include "vorlen/sim/peers/live/LiveCameraGlasses.hpp"

#include "CameraGlassesLink.hpp"
#include "support/BridgeRecorder.hpp"
#include "support/HttpFixture.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sdk/VorlenBluetoothSDK.hpp"
#include "vorlen/sdk/VorlenBluetoothSDKAsync.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vorlen::peers {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::ScriptedResponse;

std::string digestOf(const std::string& bytes)
{
    // Each byte becomes two digits, 0x0A giving "0A", so the result has 64 characters; `pair` has
    // a third place for the terminating null that snprintf writes.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string hex;
    char pair[3];
    for (unsigned char b : digest) {
        std::snprintf(pair, sizeof pair, "%02X", b); // capitals: a manifest may write them
        hex += pair;
    }
    return hex;
}

// A fixed pattern (7, 138, 13, ...) of 5000 bytes, the same on every run. The size failure below
// spells out that length, so changing it means changing the expected reason too.
const std::string image = [] {
    std::string bytes;
    for (int i = 0; i < 5000; ++i)
        bytes.push_back(static_cast<char>((i * 131 + 7) & 0xff));
    return bytes;
}();

// The defaults describe the intact, newer image. A case overrides the one field it wants wrong and
// keeps the rest valid, so that the failure can come only from that field.
struct Offer {
    std::string endFirmware = "MTK_20250301";
    std::string imagePath = "/images/full.zip";
    std::int64_t size = static_cast<std::int64_t>(image.size());
    std::string sha256 = digestOf(image);
};

struct UpdateCase {
    const char* name;
    // Runs in the test body, after SetUp() has started the server, because the manifest needs the
    // server's URL.
    std::function<void(test::HttpFixture&)> script;
    const char* status;
    const char* reason; // the start of the failure's reason; none for "complete"
};

class LiveFirmwareUpdate : public CameraGlassesLink, public ::testing::WithParamInterface<UpdateCase> {
protected:
    // Gives the first ota_status event that ends an update, or nothing while only other statuses
    // have come. A body without a status reads as "" and is passed over.
    std::optional<json> verdict() const
    {
        for (const auto& body : events.all("ota_status")) {
            const auto status = body.value("status", "");
            if (status == "complete" || status == "failed")
                return body;
        }
        return std::nullopt;
    }
    // Reads the version from the kit's store rather than from the simulated glasses, so a change
    // shows only once it has reached the kit. A missing or non-string value gives "", which
    // matches no expected version.
    std::string mtkVersion() const
    {
        const auto value = DeviceStore::shared().get("glasses", "mtkFirmwareVersion");
        return value && value->is_string() ? value->get<std::string>() : std::string();
    }

    // Being a member, it exists before SetUp() connects the glasses and outlives TearDown().
    testing::BridgeRecorder events;
};

// The image's URL is built on the same server, but nothing is served there until serveImage() is
// called; a case that leaves that call out gets a 404 for the image.
void serveManifest(test::HttpFixture& server, const Offer& offer)
{
    const json manifest = {{"apps", {{"com.vorlen.asg_client", {{"versionCode", 7}}}}},
                           {"mtk_full_ota",
                            {{"end_firmware", offer.endFirmware},
                             {"url", server.url(offer.imagePath)},
                             {"sha256", offer.sha256},
                             {"size", offer.size}}}};
    server.on("GET", "/manifest.json", ScriptedResponse::json(200, manifest.dump()));
}

void serveImage(test::HttpFixture& server, std::string bytes = image)
{
    server.on("GET", "/images/full.zip", ScriptedResponse::text(200, std::move(bytes), "application/zip"));
}

TEST_P(LiveFirmwareUpdate, TheUpdateEndsWithItsVerdict)
{
    const auto& c = GetParam();
    c.script(server);
    // The starting point for both outcomes: a failed update must leave this version in place, and
    // "older" or "newer" in the cases is measured against it.
    ASSERT_EQ(mtkVersion(), "MTK_20240901");
    std::optional<std::string> startError;
    bool started = false;
    // This callback tells only that the start was acknowledged. Even the cases that end in
    // "failed" must start without an error; the verdict comes later as an event.
    sdk->startOtaUpdate(server.url("/manifest.json"), [&](std::exception_ptr error, OtaStartAckEvent) {
        started = true;
        if (error)
            startError = "failed";
    });
    // The HTTP exchange runs over real sockets while the glasses' timers follow the loop's clock,
    // so the two waits alternate. A hundred rounds allow 50 s of loop time before the update
    // counts as having no verdict.
    for (int i = 0; i < 100 && !verdict(); ++i) {
        loop.runUntil([&] { return verdict().has_value(); }, 100ms);
        loop.advance(500ms);
    }
    ASSERT_TRUE(started);
    EXPECT_FALSE(startError);
    const auto last = verdict();
    ASSERT_TRUE(last) << c.name << ": no verdict";
    EXPECT_EQ(last->value("status", ""), c.status) << c.name << ": " << last->dump();
    if (c.reason) {
        // rfind() from position 0 can match only at the start, which makes this a prefix test.
        // Reasons such as "Image download failed: " leave the rest of the text open.
        EXPECT_EQ(last->value("error_message", "").rfind(c.reason, 0), 0u) << c.name << ": " << last->dump();
        // Gives a version change that should not happen time to show before the version is
        // checked.
        loop.advance(5s);
        EXPECT_EQ(mtkVersion(), "MTK_20240901") << c.name;
    } else {
        EXPECT_EQ(last->value("overall_percent", 0), 100);
        // The new version may reach the store after the "complete" verdict, so it is waited for.
        ASSERT_TRUE(loop.advanceUntil([&] { return mtkVersion() == "MTK_20250301"; }, 10s)) << mtkVersion();
    }
    // The glasses answer a status query with the verdict.
    events.events().clear();
    bool queried = false;
    sdk->sendOtaQueryStatus([&](std::exception_ptr, OtaQueryResult) { queried = true; });
    ASSERT_TRUE(loop.advanceUntil([&] { return queried; }, 5s));
    // The recorder was cleared just before the query, so this one event is the answer to it and
    // not the update's own verdict.
    ASSERT_EQ(events.count("ota_status"), 1u);
    EXPECT_EQ(events.last("ota_status")->value("status", ""), c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, LiveFirmwareUpdate,
    ::testing::Values(UpdateCase{"an intact newer image",
                                 [](auto& s) {
                                     serveManifest(s, {});
                                     serveImage(s);
                                 },
                                 "complete", nullptr},
                      UpdateCase{"an image shorter than the manifest says",
                                 [](auto& s) {
                                     // The host delivers all 5000 bytes without trouble, so the
                                     // mismatch shows only when the length is compared with the
                                     // promised 5001.
                                     serveManifest(s, {.size = static_cast<std::int64_t>(image.size()) + 1});
                                     serveImage(s);
                                 },
                                 "failed", "Image size mismatch: expected 5001 bytes, got 5000"},
                      UpdateCase{"an image longer than the manifest says",
                                 [](auto& s) {
                                     // With 4999 promised, the 5000 bytes served are too many, and
                                     // the failure is reported as one of the download, not as a
                                     // size mismatch.
                                     serveManifest(s, {.size = static_cast<std::int64_t>(image.size()) - 1});
                                     serveImage(s);
                                 },
                                 "failed", "Image download failed: "},
                      UpdateCase{"an image that is not the one the manifest hashed",
                                 [](auto& s) {
                                     serveManifest(s, {});
                                     auto tampered = image;
                                     // Turns byte 100 from 0x33 into 0x32. The length stays 5000,
                                     // so the size check passes and the digest has to catch it.
                                     tampered[100] ^= 0x01;
                                     serveImage(s, tampered);
                                 },
                                 "failed", "Image SHA-256 mismatch"},
                      UpdateCase{"an image the host does not have", [](auto& s) { serveManifest(s, {}); }, "failed",
                                 "Image download failed: HTTP 404"},
                      UpdateCase{"a manifest the host fails on",
                                 [](auto& s) { s.on("GET", "/manifest.json", ScriptedResponse::text(500, "oops")); },
                                 "failed", "Manifest download failed: HTTP 500"},
                      UpdateCase{
                          "a manifest that is not JSON",
                          [](auto& s) { s.on("GET", "/manifest.json", ScriptedResponse::text(200, "{not json")); },
                          "failed", "Manifest not readable: "},
                      UpdateCase{"a manifest whose image is older",
                                 [](auto& s) {
                                     // January 2024 lies before the glasses' MTK_20240901. The
                                     // image is served intact, so the version alone accounts for
                                     // the refusal.
                                     serveManifest(s, {.endFirmware = "MTK_20240101"});
                                     serveImage(s);
                                 },
                                 "failed", "No update for these glasses in the manifest"},
                      UpdateCase{"a manifest whose digest is no SHA-256",
                                 [](auto& s) {
                                     // Three characters instead of 64 hex digits. The offer is
                                     // turned down with the same reason as an older image, not as
                                     // a digest mismatch.
                                     serveManifest(s, {.sha256 = "abc"});
                                     serveImage(s);
                                 },
                                 "failed", "No update for these glasses in the manifest"}));

} // namespace
} // namespace vorlen::peers
