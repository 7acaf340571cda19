#pragma once

#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/live/VorlenLive.hpp"
#include "vorlen/live/pairing/VorlenLivePairingStateStore.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/platform/Clock.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/TestLoop.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sim/peers/live/LiveChannelPeer.hpp"
#include "vorlen/sim/peers/live/LiveGlassesPeer.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen::live {

// The camera-glasses driver as the device manager holds it, one simulated peer of type `Peer` on the simulated
// world, the host's events and the log.
template <typename Peer> class CameraGlassesLink : public ::testing::Test {
protected:
    CameraGlassesLink()
    {
        installDriver();
        peer = std::make_unique<Peer>(env.world());
    }
    ~CameraGlassesLink() override
    {
        driver.reset();
        // The driver's last callbacks still reach the pairing store.
        env.retireDeviceManager();
        peer.reset();
    }

    // The driver the device manager holds, as connecting through the kit makes it.
    std::shared_ptr<VorlenLive> makeDriver()
    {
        DeviceManager::shared()->initSGC(std::string(DeviceTypes::LIVE));
        return std::dynamic_pointer_cast<VorlenLive>(DeviceManager::shared()->sgc());
    }

    // Makes the driver and connects it to the peer by name; true once the driver says "CONNECTED".
    bool connectByName(Clock::duration within = std::chrono::seconds(20))
    {
        driver = makeDriver();
        if (!driver)
            return false;
        driver->connectById(peer->name());
        return loop.advanceUntil([this] { return driver->connectionState() == "CONNECTED"; }, within);
    }

    // The peer holds the link and the driver listens on its message characteristic.
    bool linkUp(peers::LiveGlassesPeer& glasses, Clock::duration within = std::chrono::seconds(10))
    {
        return loop.advanceUntil(
            [&] { return glasses.isConnected() && glasses.peripheral().isSubscribed(VorlenLive::RX_CHAR_UUID()); },
            within);
    }
    bool linkUp() { return linkUp(*peer); }

    std::vector<peers::LiveGlassesPeer::Message> sentNamed(std::string_view name) const
    {
        std::vector<peers::LiveGlassesPeer::Message> out;
        for (auto& m : peer->messages())
            if (m.name == name)
                out.push_back(m);
        return out;
    }

    std::vector<nlohmann::json> eventsNamed(std::string_view name) const { return bridge.all(name); }
    // The same bodies without their "type", as the host reads their fields.
    std::vector<nlohmann::json> eventFieldsNamed(std::string_view name) const
    {
        auto out = bridge.all(name);
        for (auto& body : out)
            body.erase("type");
        return out;
    }

    static nlohmann::json glasses(const char* key)
    {
        return DeviceStore::shared().get("glasses", key).value_or(nlohmann::json());
    }

    vorlen::testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    LogCapture log;
    vorlen::testing::BridgeRecorder bridge;
    std::vector<vorlen::testing::BridgeRecorder::Event>& events = bridge.events();
    std::unique_ptr<Peer> peer;
    std::shared_ptr<VorlenLive> driver;
};

} // namespace vorlen::live
