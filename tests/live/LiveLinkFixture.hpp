#pragma once

#include "support/KitTestEnvironment.hpp"
#include "vorlen/live/VorlenLive.hpp"
#include "vorlen/live/VorlenLivePairingStateStore.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/platform/Defaults.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sim/peers/live/LiveGlassesPeer.hpp"
#include "vorlen/types/DeviceTypes.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vorlen::live::testing {

using namespace std::chrono_literals;
using peers::LiveGlassesPeer;

// The camera-glasses driver as the device manager holds it, one simulated peer, the host's events and the log.
class LiveLinkTest : public ::testing::Test {
protected:
    LiveLinkTest()
    {
        VorlenLivePairingStateStore::resetSharedForTesting();
        installDriver();
        Bridge::addEventSink([this](const std::string& name, const nlohmann::json& body) {
            if (name != "log")
                events.emplace_back(name, body);
        });
        peer = std::make_unique<LiveGlassesPeer>(env.world());
    }
    ~LiveLinkTest() override
    {
        driver.reset();
        // The driver's last callbacks still reach the pairing store.
        env.retireDeviceManager();
        peer.reset();
        VorlenLivePairingStateStore::resetSharedForTesting();
    }

    std::shared_ptr<VorlenLive> makeDriver()
    {
        DeviceManager::shared()->initSGC(std::string(DeviceTypes::LIVE));
        return std::dynamic_pointer_cast<VorlenLive>(DeviceManager::shared()->sgc());
    }

    bool linkUp(LiveGlassesPeer& glasses, Clock::duration within = 10s)
    {
        return loop.advanceUntil(
            [&] { return glasses.isConnected() && glasses.peripheral().isSubscribed(VorlenLive::RX_CHAR_UUID()); },
            within);
    }
    bool linkUp() { return linkUp(*peer); }

    // Connected and set up, as a connect by name makes it.
    void connect()
    {
        driver = makeDriver();
        driver->connectById(peer->name());
        ASSERT_TRUE(linkUp());
    }

    std::vector<LiveGlassesPeer::Message> sentNamed(std::string_view name) const
    {
        std::vector<LiveGlassesPeer::Message> out;
        for (auto& m : peer->messages())
            if (m.name == name)
                out.push_back(m);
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

    // The pairing trace, for failure messages.
    std::string trace() const
    {
        std::string out;
        for (const auto& m : log.messages())
            if (m.rfind("PAIRFLOW: ", 0) == 0)
                out += m + "\n";
        return out;
    }

    static nlohmann::json glasses(const char* key)
    {
        return DeviceStore::shared().get("glasses", key).value_or(nlohmann::json());
    }

    // The store's search results for the camera glasses, by name.
    static std::map<std::string, nlohmann::json> searchResults()
    {
        std::map<std::string, nlohmann::json> out;
        const auto list = DeviceStore::shared().get("bluetooth", "searchResults");
        if (list && list->is_array())
            for (const auto& entry : *list)
                if (entry.contains("name"))
                    out[entry["name"].get<std::string>()] = entry;
        return out;
    }

    vorlen::testing::KitTestEnvironment env;
    TestLoop& loop = env.loop();
    LogCapture log;
    std::vector<std::pair<std::string, nlohmann::json>> events;
    std::unique_ptr<LiveGlassesPeer> peer;
    std::shared_ptr<VorlenLive> driver;
};

} // namespace vorlen::live::testing
