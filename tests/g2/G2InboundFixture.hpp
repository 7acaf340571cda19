/*
 * Runs the G2 driver against a simulated pair of glasses on virtual time and gives tests the means
 * to feed and observe it. connect() has to come first: it boots the link, then empties the
 * recorded messages and events so that what a test reads afterwards is its own doing. Reports
 * enter through send() on the right arm and driver coroutines through run(); effects are read with
 * named(), sent() and stored().
 */
#pragma once

#include "vorlen/g2/G2Driver.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"
#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/platform/Runtime.hpp"
#include "vorlen/platform/ble/sim/SimWorld.hpp"
#include "vorlen/sim/peers/g2/G2PairPeer.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorlen::g2 {

using namespace std::chrono_literals;
using peers::g2::Fields;
using peers::g2::G2PeerMessage;

constexpr std::uint8_t ridaRaz = 0xE0, gestureCtrl = 0x0D, notification = 0x04, evenAI = 0x07, navigation = 0x08,
                       devSettings = 0x80, g2Setting = 0x09, menu = 0x03;

inline std::optional<nlohmann::json> stored(const char* category, const char* key)
{
    return DeviceStore::shared().get(category, key);
}

// Walks nested messages: a number before the last must name a bytes field, which is decoded as a
// message itself, and the last must name an integer. {3, 4, 1} reads field 1 in field 4 in field
// 3. A missing field or other type gives nullopt; the path needs at least one number.
inline std::optional<std::int32_t> at(const Fields& fields, std::initializer_list<int> path)
{
    const Fields* level = &fields;
    Fields inner;
    auto it = path.begin();
    for (; std::next(it) != path.end(); ++it) {
        const auto f = level->find(*it);
        if (f == level->end() || !std::holds_alternative<Bytes>(f->second))
            return std::nullopt;
        inner = peers::g2::wire::readFields(std::get<Bytes>(f->second));
        level = &inner;
    }
    const auto f = level->find(*it);
    if (f == level->end() || !std::holds_alternative<std::int32_t>(f->second))
        return std::nullopt;
    return std::get<std::int32_t>(f->second);
}

inline Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

class G2InboundTest : public ::testing::Test {
protected:
    G2InboundTest()
    {
        pair.advertise();
        // Pins local time two hours ahead of UTC, so expected times do not depend on the machine's
        // zone.
        driver->setZoneOffset([](std::int64_t) { return 7200; });
    }

    void connect()
    {
        driver->connectById(pair.serial());
        ASSERT_TRUE(env.loop().advanceUntil(
            [] {
                const auto v = stored("glasses", "fullyBooted");
                return v && v->is_boolean() && v->get<bool>();
            },
            5s));
        env.loop().advance(300ms);
        pair.right().clearMessages();
        pair.left().clearMessages();
        events.clear();
        // Reports arrive at once, so each window below is measured exactly.
        for (auto* arm : {&pair.left(), &pair.right()})
            arm->peripheral().delays().notification = Clock::duration::zero();
    }

    void send(std::uint8_t service, const Bytes& payload)
    {
        ASSERT_TRUE(pair.right().sendMessage(service, payload));
        env.loop().poll();
    }

    // The flag is shared because the operation may still be running when the limit passes. Both
    // values go in as parameters, since captures would die with the temporary lambda while the
    // coroutine is suspended.
    void run(awaitable<void> op, Clock::duration limit = 20s)
    {
        auto done = std::make_shared<bool>(false);
        Runtime::shared().spawn([](awaitable<void> op, std::shared_ptr<bool> out) -> awaitable<void> {
            co_await std::move(op);
            *out = true;
        }(std::move(op), done));
        EXPECT_TRUE(env.loop().advanceUntil([&] { return *done; }, limit));
    }

    std::vector<nlohmann::json> named(const std::string& name) const
    {
        std::vector<nlohmann::json> list;
        for (const auto& [n, body] : events)
            if (n == name)
                list.push_back(body);
        return list;
    }
    // Messages of the service either arm got, drained first.
    std::vector<G2PeerMessage> sent(std::uint8_t service, bool left = false)
    {
        env.loop().advance(20ms);
        return (left ? pair.left() : pair.right()).messagesFor(service);
    }

    // Declared first and so destroyed last: pair is built on its world.
    testing::KitTestEnvironment env;
    LogCapture log;
    peers::g2::G2PairPeer pair{env.world()};
    std::shared_ptr<G2> driver = std::make_shared<G2>(DeviceManager::shared()->driverHost());
    testing::BridgeRecorder bridge;
    std::vector<testing::BridgeRecorder::Event>& events = bridge.events();
};

} // namespace vorlen::g2
