/*
 * Sets up a live driver and simulated glasses in one process for photo tests. A test calls
 * connect(), which creates the driver through the shared DeviceManager and waits until the link is
 * quiet, then plays the glasses' part with sendPhoto(). What the glasses received is read with
 * sent(), and what the host was told with eventsNamed(). The pairing store is shared between
 * tests, so it is reset both before and after each one.
 */
#pragma once

#include "vorlen/live/VorlenLive.hpp"

#include "support/KitTestEnvironment.hpp"
#include "vorlen/live/VorlenLivePairingStateStore.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/sim/peers/live/LiveChannelPeer.hpp"
#include "vorlen/sim/peers/live/LiveFilePackets.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/types/PhotoRequest.hpp"
#include "vorlen/utils/Bridge.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorlen::live {

// Camera glasses connected over the simulated link, with the host events and the glasses' received messages at
// hand; the test plays the glasses' side of a photo.
class LiveMediaFixture : public ::testing::Test {
protected:
    LiveMediaFixture()
    {
        VorlenLivePairingStateStore::resetSharedForTesting();
        installDriver();
        // Log events are left out, so the list holds just the events a test would look up or
        // count.
        Bridge::addEventSink([this](const std::string& name, const nlohmann::json& body) {
            if (name != "log")
                events.emplace_back(name, body);
        });
        peer = std::make_unique<peers::LiveChannelPeer>(env.world());
    }
    ~LiveMediaFixture() override
    {
        // This gives up the fixture's share of the driver; the object itself can live on in the
        // DeviceManager, which is retired below.
        driver.reset();
        peer.reset();
        env.retireDeviceManager();
        // Comes last, so that pairing state written up to the shutdown does not carry over into
        // the next test.
        VorlenLivePairingStateStore::resetSharedForTesting();
    }

    void connect()
    {
        using namespace std::chrono_literals;
        DeviceManager::shared()->initSGC(std::string(DeviceTypes::LIVE));
        // The cast yields null if the manager holds another kind of device, and the assertion
        // stops before driver is used.
        driver = std::dynamic_pointer_cast<VorlenLive>(DeviceManager::shared()->sgc());
        ASSERT_TRUE(driver);
        driver->connectById(peer->name());
        ASSERT_TRUE(loop.advanceUntil([&] { return driver->connectionState() == "CONNECTED"; }, 20s));
        settleWrites();
    }

    // Lets the queued writes reach the glasses: what a test sends afterwards is not queued behind the ready
    // sequence's messages.
    void settleWrites()
    {
        using namespace std::chrono_literals;
        // Both conditions are needed: a command may still be pending though nothing arrived in the
        // last 300 ms, and a message may have just arrived though the queue is empty. The loop
        // gives up after 100 steps, 30 s of loop time.
        for (int i = 0; i < 100; ++i) {
            const auto seen = peer->received().size();
            loop.advance(300ms);
            if (peer->received().size() == seen && driver->pendingBleCommandCount() == 0)
                return;
        }
    }

    static PhotoRequest photo(std::string requestId, std::optional<std::string> webhook = std::nullopt,
                              std::optional<std::string> token = std::nullopt, bool local = false,
                              bool thumbnail = false, std::optional<double> exposureNs = std::nullopt,
                              std::optional<std::int64_t> iso = std::nullopt)
    {
        // The arguments are positional, and the last two are thumbnail then local, the reverse of
        // this helper's own parameters. Swapping them would compile silently, as both are bool.
        return PhotoRequest(std::move(requestId), PhotoSize::medium, std::move(webhook), std::move(token),
                            PhotoCompression::none, false, true, exposureNs, iso, std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                            PhotoMode::photo, "ble", thumbnail, local);
    }

    // Bodies are copies in order of arrival, over the whole life of the peer; a type that never
    // came gives an empty vector.
    std::vector<nlohmann::json> sent(std::string_view type) const
    {
        std::vector<nlohmann::json> out;
        for (const auto& m : peer->received())
            if (m.name == type)
                out.push_back(m.body);
        return out;
    }

    std::vector<nlohmann::json> eventsNamed(std::string_view name) const
    {
        std::vector<nlohmann::json> out;
        for (const auto& [event, body] : events)
            if (event == name)
                out.push_back(body);
        return out;
    }

    // The glasses' side of a photo: ready notice, then the file packets (by index order, or as given).
    void sendPhoto(const std::string& imgId, const std::string& requestId, const Bytes& file, bool thumbnail = false,
                   const std::vector<std::size_t>& order = {})
    {
        // The notice carries the bare image id, while the file is sent as that id plus .jpg, so
        // the two match only when the extension is disregarded.
        peer->sendMessage({{"type", "ble_photo_ready"},
                           {"bleImgId", imgId},
                           {"requestId", requestId},
                           {"compressionDurationMs", 12},
                           {"thumbnail", thumbnail}});
        // Lets the notice be handled before the first packet arrives.
        loop.advance(std::chrono::milliseconds(100));
        // At 400 bytes a packet, a file of 1000 bytes gives three frames, so order may use the
        // indexes 0 to 2; a larger one throws.
        const auto frames = peers::filePacketFrames(imgId + ".jpg", file, {.fileType = 0x31, .packSize = 400});
        if (order.empty())
            for (const auto& f : frames)
                peer->sendFrame(f);
        for (const auto i : order)
            peer->sendFrame(frames.at(i));
        loop.advance(std::chrono::milliseconds(200));
    }

    // Must stay ahead of loop, which is bound to a reference taken from it, since members are
    // initialized in the order they are declared.
    testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    LogCapture log;
    std::vector<std::pair<std::string, nlohmann::json>> events;
    std::unique_ptr<peers::LiveChannelPeer> peer;
    // Null until connect() has run.
    std::shared_ptr<VorlenLive> driver;
};

// A small stand-in JPEG: the start marker, then bytes the kit passes through untouched.
inline Bytes fakeJpeg(std::size_t length)
{
    // The length must be at least 2, because the two marker bytes are written without a check.
    auto data = peers::sampleFile(length);
    data[0] = 0xFF;
    data[1] = 0xD8;
    return data;
}

} // namespace vorlen::live
