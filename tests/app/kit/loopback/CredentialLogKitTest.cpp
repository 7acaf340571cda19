#include "app/kit/SimulatedGlassesAppFixture.hpp"
#include "servers/Credential.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/sim/peers/live/LiveCameraGlasses.hpp"

#include "vorlen/platform/Runtime.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vorlen::example {
namespace {

// Stands in for the media pipeline: nothing publishes to it.
struct IdleReceiver : DirectWhipReceiver {
    void start(const std::string&, std::uint16_t) override {}
    void stop() override {}
};

// The app on the simulated camera glasses, with the real photo receiver and WHIP proxy on 127.0.0.1.
class CredentialLogKitTest : public SimulatedGlassesAppTest {
protected:
    void SetUp() override
    {
        ExampleAppOptions options = photoReceiverOptions();
        options.whipReceiver = std::make_shared<IdleReceiver>();
        options.directStreamPortPairs = {{0, 0}};
        ASSERT_NO_FATAL_FAILURE(createAndConnectTo("live", std::move(options)));
        vm().sendWifiCredentials("Home", "secret-1", true);
        ASSERT_TRUE(loop.advanceUntil([&] { return vm().glassesWifiConnected(); }, std::chrono::seconds(20)));
        // The relay of the stream below is reached, wherever the test runs.
        camera().rtmpReach = [](std::string, std::uint16_t, std::function<void(std::optional<std::string>)> done,
                                  std::function<void(std::string)>) -> peers::ServerLink {
            Runtime::shared().post([done = std::move(done)] { done(std::nullopt); });
            return nullptr;
        };
    }
    peers::LiveCameraGlasses& camera()
    {
        return dynamic_cast<peers::LiveCameraGlasses&>(*app->phoneBluetooth().glasses());
    }
    // Drives the loop until `done`, keeping every Console entry on the way (the Console keeps only the newest).
    bool drive(const std::function<bool()>& done)
    {
        return driveUntil(
            loop,
            [&] {
                for (const auto& e : vm().events.get())
                    seen.insert(e.tag + " " + e.text);
                return done();
            },
            std::chrono::seconds(60));
    }
    bool idle() { return !vm().activeAction.get() && !vm().streamStartPending.get(); }
    void toggleAndSettle()
    {
        vm().toggleStream();
        loop.poll();
        ASSERT_TRUE(drive([&] { return idle(); })) << vm().streamStatus.get();
        loop.advance(std::chrono::seconds(6)); // the delayed start request, or the receiver's delayed stop
        ASSERT_TRUE(drive([&] { return idle(); })) << vm().streamStatus.get();
    }
    // The credential of the direct stream that runs now, from the address the glasses are given.
    void noteStreamCredential()
    {
        const auto token = queryParameter(vm().directStreamWhipUrl.get(), credentialParameter);
        ASSERT_TRUE(token && !token->empty()) << vm().directStreamWhipUrl.get();
        secrets.insert(std::string(*token));
    }

    // The credentials in the addresses the glasses were sent, whatever the message.
    std::set<std::string> credentialsSentToTheGlasses()
    {
        std::set<std::string> found;
        for (const auto& message : camera().peer().received()) {
            const auto text = message.body.dump();
            for (auto at = text.find("token="); at != std::string::npos; at = text.find("token=", at + 1)) {
                const auto value = text.substr(at + 6, text.find_first_not_of("0123456789abcdef", at + 6) - at - 6);
                if (value.size() == 32)
                    found.insert(value);
            }
        }
        return found;
    }

    LogCapture logs;
    std::set<std::string> secrets;
    std::set<std::string> seen;
};

TEST_F(CredentialLogKitTest, NoLogLineOrConsoleEntryHoldsACredential)
{
    // A capture delivered to the phone's receiver.
    vm().captureAndUpload();
    ASSERT_TRUE(drive([&] { return vm().photoPreviewImage.get().has_value() && idle(); })) << vm().cameraStatus.get();
    ASSERT_EQ(credentialsSentToTheGlasses().size(), 1u);
    secrets = credentialsSentToTheGlasses();

    // A stream relayed by a server whose address carries a credential of its own, and its stop.
    const std::string relaySecret = "5ec7e70f5ec7e70f";
    secrets.insert(relaySecret);
    vm().setStreamCloudServerEnabled(true);
    vm().selectStreamProtocol(ExampleStreamProtocol::rtmp);
    loop.poll();
    vm().setStreamUrl("rtmp://media.example.net/live/glasses?token=" + relaySecret);
    loop.poll();
    ASSERT_NO_FATAL_FAILURE(toggleAndSettle());
    ASSERT_TRUE(vm().streamRequested.get()) << vm().streamStatus.get();
    ASSERT_NO_FATAL_FAILURE(toggleAndSettle());
    ASSERT_FALSE(vm().streamRequested.get()) << vm().streamStatus.get();

    // A direct stream to the phone and its stop.
    vm().selectStreamProtocol(ExampleStreamProtocol::webrtc);
    vm().setStreamCloudServerEnabled(false);
    loop.poll();
    vm().toggleStream();
    loop.poll();
    ASSERT_NO_FATAL_FAILURE(noteStreamCredential());
    ASSERT_TRUE(drive([&] { return idle(); }));
    loop.advance(std::chrono::seconds(1));
    ASSERT_TRUE(drive([&] { return vm().streamStatus.get() == "WebRTC stream requested; waiting for phone preview"; }))
        << vm().streamStatus.get();
    ASSERT_NO_FATAL_FAILURE(toggleAndSettle());
    ASSERT_FALSE(vm().directStreamReceiverRunning.get());

    // A start the glasses refuse, echoing the address they were given in their answer.
    camera().peer().responders["start_stream"] = [](const nlohmann::json& m) {
        const std::string url = m.value("streamUrl", "");
        return std::vector<peers::LiveChannelPeer::Reply>{
            {{{"type", "stream_status"},
              {"status", "error"},
              {"streamUrl", url},
              {"streamId", m.value("streamId", "")},
              {"error", {{"code", "unreachable"}, {"message", "server unreachable"}}}}}};
    };
    vm().toggleStream();
    loop.poll();
    ASSERT_NO_FATAL_FAILURE(noteStreamCredential());
    loop.advance(std::chrono::seconds(1));
    ASSERT_TRUE(drive([&] { return !vm().directStreamReceiverRunning.get() && idle(); })) << vm().streamStatus.get();
    loop.advance(std::chrono::seconds(31));
    ASSERT_TRUE(drive([&] { return idle(); }));

    ASSERT_EQ(secrets.size(), 4u);
    ASSERT_EQ(credentialsSentToTheGlasses().size(), 3u) << "the capture's and both streams'";
    std::size_t addressLines = 0;
    for (const auto& secret : secrets) {
        for (const auto& entry : seen) {
            EXPECT_EQ(entry.find(secret), std::string::npos) << entry;
            addressLines += entry.find("token=hidden") != std::string::npos;
        }
        for (const auto& line : logs.messages())
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        EXPECT_EQ(vm().streamStatus.get().find(secret), std::string::npos) << vm().streamStatus.get();
        EXPECT_EQ(vm().lastAction.get().find(secret), std::string::npos) << vm().lastAction.get();
    }
    EXPECT_GT(addressLines, 0u) << "the addresses are still named, without their credential";
}

} // namespace
} // namespace vorlen::example
