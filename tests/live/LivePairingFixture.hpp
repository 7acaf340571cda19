/*
 * Gives pairing tests a simulated pair of glasses on a channel peer and the steps to drive it:
 * store a pairing target, connect until readiness is handled, send messages and read the resulting
 * events. The driver is created by answerReadiness(), so explicitPairing() goes before it and
 * connected() after it.
 */
#pragma once

#include "vorlen/live/VorlenLive.hpp"

#include "live/support/CameraGlassesLink.hpp"
#include "vorlen/audio/AudioSessionMonitor.hpp"
#include "vorlen/sim/peers/live/LiveChannelPeer.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

namespace vorlen::live {

using namespace std::chrono_literals;
using nlohmann::json;

// The camera glasses over the channel peer, as the device manager holds their driver.
class PairingMessagesTest : public CameraGlassesLink<peers::LiveChannelPeer> {
protected:
    // The flag is static and outlives a test, so it is reset on both ends.
    PairingMessagesTest() { AudioSessionMonitor::setGlassesReportClassicLink(false); }
    ~PairingMessagesTest() override { AudioSessionMonitor::setGlassesReportClassicLink(false); }

    // Connects and lets the glasses answer "phone_ready"; true once "glasses_ready" was handled.
    bool answerReadiness()
    {
        driver = makeDriver();
        driver->connectById(peer->name());
        // False after 20 s without the line. True does not yet mean connected: an explicit pairing
        // may still be waiting.
        return loop.advanceUntil([&] { return log.contains("LIVE: 🎉 Received glasses_ready message"); }, 20s);
    }

    // Without a value the capability key is not written, which leaves it unknown rather than
    // false.
    void explicitPairing(std::optional<bool> secureCapability)
    {
        DeviceStore::shared().set("bluetooth", "pending_device_name", peer->name());
        if (secureCapability)
            DeviceStore::shared().set("bluetooth", "pending_device_secure_pairing_capable", *secureCapability);
    }

    void send(const json& message)
    {
        peer->sendMessage(message);
        // Gives the message time to arrive and be handled before the caller checks.
        loop.advance(300ms);
    }

    std::vector<json> eventsNamed(std::string_view name) const { return eventFieldsNamed(name); }

    bool connected() const { return driver->connectionState() == "CONNECTED"; }
};

} // namespace vorlen::live
