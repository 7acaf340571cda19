// The driver as glasses and a host bring it awkward orders: released with work pending in each of its parts, and
// ended from inside its own handling.
#include "LiveMediaFixture.hpp"

#include "vorlen/platform/Defaults.hpp"

#include <functional>

namespace vorlen::live {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using peers::LiveChannelPeer;

class LiveLifetime : public LiveMediaFixture {
protected:
    // The device manager lets the driver go; true when nothing else kept it.
    bool release()
    {
        std::weak_ptr<VorlenLive> weak = driver;
        DeviceManager::shared()->setSgc(nullptr);
        driver.reset();
        return weak.expired();
    }

    static json longMessage() { return {{"type", "version_info"}, {"padding", std::string(1500, 'x')}}; }
};

// Bluetooth callbacks, timers and posted work hold the driver weakly: the manager's release ends it at once, and
// the work left behind runs into nothing.
TEST_F(LiveLifetime, ADriverReleasedWithWorkPendingEndsAtOnce)
{
    struct Case {
        const char* name;
        std::function<void()> pending;
        std::function<bool()> armed;
    };
    const Case cases[] = {
        {"a write awaiting its ack",
         [this] {
             peer->acknowledge = false;
             driver->sendJson({{"type", "request_battery_state"}}, true, true);
             loop.advance(50ms);
         },
         [this] { return !sent("request_battery_state").empty(); }},
        {"half a chunked message",
         [this] {
             peer->sendMessage(longMessage(), LiveChannelPeer::Form::chunks, {0});
             loop.advance(50ms);
         },
         [] { return true; }},
        {"a reconnect back-off",
         [this] {
             // Saved under another spelling, so the attempt waits out its back-off rather than reconnecting directly.
             Defaults::standard().setString(std::string(LivePairing::prefsDeviceName), "VORLEN_LIVE_A1B2");
             peer->dropLink();
             loop.advance(100ms);
         },
         [this] { return log.contains("LIVE: Scheduling reconnection attempt 1"); }},
        {"a direct reconnect that does not complete",
         [this] {
             peer->setUnreachable(true);
             peer->dropLink();
             loop.advance(1500ms);
         },
         [this] { return driver->isConnecting() || driver->hasPendingDirectReconnect(); }},
        {"a photo in transfer",
         [this] {
             driver->requestPhoto(photo("req-gone", "https://h/x", "tok"));
             loop.advance(100ms);
             peer->sendMessage({{"type", "ble_photo_ready"}, {"bleImgId", "I000645000"}, {"requestId", "req-gone"}});
             loop.advance(100ms);
         },
         [this] { return !sent("take_photo").empty(); }},
        {"an unanswered wire handshake", [] {},
         [this] { return log.contains("LIVE: Sending BLE wire v2 handshake") && !driver->useBinaryWireProtocol(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.reset();
        peer = std::make_unique<LiveChannelPeer>(env.world());
        peer->build = LiveChannelPeer::Build{.wireCaps = {{"binary", true}}};
        peer->answerHandshake = std::string_view(c.name) != "an unanswered wire handshake";
        connect();
        // The manager's own time sync, which holds the driver while it runs, is done first.
        loop.advance(5s);
        settleWrites();
        c.pending();
        ASSERT_TRUE(c.armed());
        EXPECT_TRUE(release());
        const auto linesBefore = log.messages().size();
        loop.advance(2min);
        for (auto i = linesBefore; i < log.messages().size(); ++i)
            EXPECT_NE(log.messages()[i].rfind("PAIRFLOW: ", 0), 0u) << log.messages()[i];
    }
}

// The host ends the link from inside the event a chunked or fragmented message raised: the teardown runs within
// the receive path, which then has nothing left to touch.
TEST_F(LiveLifetime, TheHostEndsTheLinkFromInsideAMessagesEvent)
{
    struct Case {
        const char* name;
        LiveChannelPeer::Form form;
        std::function<void(VorlenLive&)> end;
        // Presses the host hears: forgetting keeps the link through the unpair flush, so the second one arrives.
        int presses = 1;
    };
    const Case cases[] = {
        {"disconnect, chunks", LiveChannelPeer::Form::chunks, [](VorlenLive& d) { d.disconnect(); }},
        {"cleanup, chunks", LiveChannelPeer::Form::chunks, [](VorlenLive& d) { d.cleanup(); }},
        {"forget, chunks", LiveChannelPeer::Form::chunks, [](VorlenLive& d) { d.forget(); }, 2},
        {"disconnect, fragments", LiveChannelPeer::Form::fragments, [](VorlenLive& d) { d.disconnect(); }},
        {"cleanup, fragments", LiveChannelPeer::Form::fragments, [](VorlenLive& d) { d.cleanup(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.reset();
        peer = std::make_unique<LiveChannelPeer>(env.world());
        peer->build = LiveChannelPeer::Build{.wireCaps = {{"binary", true}}};
        connect();
        loop.advance(5s);
        settleWrites();
        int ended = 0;
        bridge.onEvent([&](const std::string& name, const json&) {
            if (name == "button_press" && ended++ == 0)
                c.end(*driver);
        });
        json press = {{"type", "button_press"}, {"buttonId", "camera"}, {"pressType", "long"}};
        press["padding"] = std::string(1200, 'p');
        peer->sendMessage(press, c.form);
        peer->sendMessage(press, c.form);
        loop.advance(2s);
        bridge.onEvent({});
        EXPECT_EQ(ended, c.presses);
        EXPECT_EQ(driver->connectionState(), "DISCONNECTED");
        EXPECT_TRUE(driver->isManagerKilled());
        EXPECT_FALSE(peer->isConnected());
        release();
    }
}

} // namespace
} // namespace vorlen::live
