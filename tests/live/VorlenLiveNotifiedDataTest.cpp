#include "vorlen/live/VorlenLive.hpp"

#include "live/support/CameraGlassesLink.hpp"
#include "vorlen/audio/PcmConverter.hpp"
#include "vorlen/live/pairing/VorlenLivePairingStateStore.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sim/peers/live/LiveGlassesPeer.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gtest/gtest.h>

namespace vorlen::live {
namespace {

using namespace std::chrono_literals;

// The driver linked to the simulated glasses, driven through its Bluetooth callbacks as the platform calls them.
class NotifiedDataTest : public CameraGlassesLink<peers::LiveGlassesPeer> {
protected:
    NotifiedDataTest()
    {
        DeviceStore::shared().set("bluetooth", "should_send_pcm", true);
        driver = makeDriver();
        driver->connectById(peer->name());
        linked =
            loop.advanceUntil([this] { return peer->peripheral().isSubscribed(VorlenLive::LC3_READ_UUID()); }, 10s);
        if (!linked)
            return;
        peripheral = driver->connectedPeripheral();
        delegate = driver->peripheralDelegate();
        for (const auto& service : peripheral->services())
            for (const auto& c : service->characteristics())
                if (c->uuid() == VorlenLive::LC3_READ_UUID())
                    lc3 = c;
        loop.advance(100ms);
        bridge.clear();
    }

    // The sizes of the PCM blocks the host got.
    std::vector<std::size_t> pcmBlocks() const
    {
        std::vector<std::size_t> out;
        for (const auto& body : bridge.all("mic_pcm"))
            out.push_back(body.at("pcm").get_binary().size());
        return out;
    }

    static Bytes packet(std::uint8_t sequence)
    {
        Bytes pcm(320 * 2, 0);
        PcmConverter codec;
        Bytes out{0xF1, sequence};
        const auto frames = codec.encode(pcm, 40);
        out.insert(out.end(), frames.begin(), frames.end());
        return out;
    }

    bool linked = false;
    PeripheralPtr peripheral;
    std::shared_ptr<PeripheralDelegate> delegate;
    std::shared_ptr<GattCharacteristic> lc3;
};

// Packets that wait for the main thread together all arrive, in their order: one sequence gap, where one was lost.
TEST_F(NotifiedDataTest, ABurstOfPacketsArrivesWholeAndInOrder)
{
    ASSERT_TRUE(linked);
    ASSERT_TRUE(lc3);
    for (std::uint8_t s : {1, 2, 3, 5, 6})
        delegate->didUpdateValue(peripheral, lc3, packet(s), std::nullopt);
    loop.poll();
    EXPECT_EQ(pcmBlocks(), std::vector<std::size_t>(5, 640));
    EXPECT_EQ(DeviceManager::shared()->micHealth().sequenceGapEvents, 1);
}

// A packet notified after the link's end waits behind it, and the end of the session drops it; a failed
// notification is only logged, in its turn.
TEST_F(NotifiedDataTest, ValuesKeepTheirPlaceAmongTheOtherCallbacks)
{
    ASSERT_TRUE(linked);
    ASSERT_TRUE(lc3);
    auto central = std::dynamic_pointer_cast<CentralManagerDelegate>(delegate);
    ASSERT_TRUE(central);
    auto someCentral = makeCentralManager({}, loop.io().get_executor());
    delegate->didUpdateValue(peripheral, lc3, packet(1), std::nullopt);
    delegate->didUpdateValue(peripheral, lc3, Bytes{}, BleError{});
    delegate->didUpdateValue(peripheral, lc3, packet(2), std::nullopt);
    central->didDisconnect(*someCentral, peripheral, std::nullopt);
    delegate->didUpdateValue(peripheral, lc3, packet(3), std::nullopt);
    loop.poll();
    EXPECT_EQ(pcmBlocks().size(), 2u);
    EXPECT_EQ(DeviceManager::shared()->micHealth().sequenceGapEvents, 0);
    EXPECT_TRUE(log.contains("LIVE: Error updating value for characteristic: "));
}

// The first packet's audio makes the host let go of the driver: the packets behind it in the same wait get nothing.
TEST_F(NotifiedDataTest, ADriverReleasedWhileItsPacketsWaitGetsNoMore)
{
    ASSERT_TRUE(linked);
    ASSERT_TRUE(lc3);
    auto released = std::make_shared<bool>(false);
    bridge.onEvent([this, released](const std::string& name, const nlohmann::json&) {
        if (name != "mic_pcm" || *released)
            return;
        *released = true;
        DeviceManager::shared()->setSgc(nullptr);
        driver.reset();
    });
    for (std::uint8_t s : {1, 2, 3})
        delegate->didUpdateValue(peripheral, lc3, packet(s), std::nullopt);
    loop.poll();
    EXPECT_TRUE(*released);
    EXPECT_EQ(pcmBlocks().size(), 1u);
}

} // namespace
} // namespace vorlen::live
