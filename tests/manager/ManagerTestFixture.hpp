#pragma once

#include "FakeDriver.hpp"

#include "support/BridgeRecorder.hpp"
#include "support/KitTestEnvironment.hpp"

#include "vorlen/manager/DeviceManager.hpp"
#include "vorlen/manager/seam/DriverFactory.hpp"
#include "vorlen/manager/Simulated.hpp"
#include "vorlen/platform/Log.hpp"
#include "vorlen/utils/Bridge.hpp"
#include "vorlen/utils/DeviceStore.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorlen::testing {

// The ranks the kit's models register with, as DriverFactory.hpp documents them.
inline int documentedRank(std::string_view model)
{
    if (model == DeviceTypes::SIMULATED)
        return 100;
    if (model == DeviceTypes::G1)
        return 200;
    if (model == DeviceTypes::G2)
        return 300;
    if (model == DeviceTypes::LIVE)
        return 400;
    if (model == DeviceTypes::NIMO)
        return 500;
    if (model == DeviceTypes::AR99)
        return 600;
    return 1000;
}

// Installs the model's row with its documented rank and the given hooks unless it is installed, then puts
// `creator` into it.
inline void installStandIn(std::string_view model, DriverFactory::Creator creator, ModelHooks hooks = {})
{
    DriverFactory::install({std::string(model), documentedRank(model), {}, std::move(hooks)});
    DriverFactory::setCreator(model, std::move(creator));
}

using SentEvent = BridgeRecorder::Event;

// The kit's test environment per test; every event the bridge sends is kept in
// `events`, every log line in `logs`.
class ManagerTest : public ::testing::Test {
protected:
    ManagerTest()
    {
        // As at the kit's start-up.
        simulated::installDriver();
    }

    // Tasks that still hold the old manager finish on virtual time, while `events` still takes what they send.
    ~ManagerTest() override { env.retireDeviceManager(); }

    DeviceManager& manager() { return *DeviceManager::shared(); }
    DeviceStore& store() { return DeviceStore::shared(); }

    std::optional<nlohmann::json> get(const char* ns, const char* key) { return store().get(ns, key); }

    // The bodies of the "save_setting" events, as "key=value".
    std::vector<std::string> savedSettings() const
    {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.name == "save_setting")
                out.push_back(e.body["key"].get<std::string>() + "=" + e.body["value"].dump());
        return out;
    }

    std::vector<std::string> logLines() const { return logs.messages(); }

    // Installs a recording driver for the row of `model` (with `hooks` when the row is new); `lastFake` then
    // points at the newest one.
    void installFake(std::string_view model, std::string type, ModelHooks hooks = {})
    {
        installStandIn(
            model,
            [this, type](const DriverHostPtr&) {
                auto d = std::make_shared<FakeDriver>(type);
                lastFake = d;
                created.push_back(d);
                return std::shared_ptr<SGCManager>(d);
            },
            std::move(hooks));
    }

    // The camera glasses as a model with a recording driver and the given hooks; like the real model, a
    // connection by name reuses its driver.
    void installFakeLive(ModelHooks hooks = {})
    {
        hooks.reusesDriverAcrossConnects = true;
        DriverFactory::install({std::string(DeviceTypes::LIVE), documentedRank(DeviceTypes::LIVE),
                                [this](const DriverHostPtr&) {
                                    auto d = std::make_shared<FakeLiveDriver>();
                                    lastLive = d;
                                    return std::shared_ptr<SGCManager>(d);
                                },
                                std::move(hooks)});
    }

    void settle() { loop.advance(std::chrono::seconds(5)); }

    KitTestEnvironment env;
    TestLoop& loop = env.loop();
    LogCapture logs;
    BridgeRecorder bridge{BridgeRecorder::Logs::alsoAsEvents};
    std::vector<SentEvent>& events = bridge.events();
    std::shared_ptr<FakeDriver> lastFake;
    std::shared_ptr<FakeLiveDriver> lastLive;
    std::vector<std::shared_ptr<FakeDriver>> created;
};

} // namespace vorlen::testing

namespace vorlen::testing {

// Runs the awaitable that `make` builds to its end on virtual time and gives
// its value; an exception it throws is rethrown here.
template <typename T> T awaitOn(TestLoop& loop, const std::function<awaitable<T>()>& make)
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    auto body = [&]() -> awaitable<void> {
        try {
            value.emplace(co_await make());
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    loop.runtime().spawn(body());
    EXPECT_TRUE(loop.advanceUntil([&] { return done; }, std::chrono::seconds(60)));
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void awaitOn(TestLoop& loop, const std::function<awaitable<void>()>& make)
{
    awaitOn<bool>(loop, [&]() -> awaitable<bool> {
        co_await make();
        co_return true;
    });
}

} // namespace vorlen::testing
